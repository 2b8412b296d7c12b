#include "platform/sim/SimAccessibility.h"

#include <gtest/gtest.h>

namespace {

using platform::AccessibilityError;
using platform::AccessibilityValue;
using platform::AXElement;
using platform::Point;
using platform::Rect;
using platform::Role;
using platform::Size;
using platform::TextRange;
using platform::sim::SimAccessibility;

TEST(RoleNames, EveryRoleKeepsTheNameTheReaderMatches) {
  const struct {
    Role role;
    bool multiLine;
    const char* name;
  } cases[] = {
      {Role::text, true, "AXTextArea"},
      {Role::text, false, "AXTextField"},
      {Role::passwordText, true, "AXSecureTextField"},  // a secret stays one, lines or not
      {Role::label, false, "AXStaticText"},
      {Role::frame, false, "AXWindow"},
      {Role::dialog, false, "AXWindow"},
      {Role::panel, false, "AXGroup"},
      {Role::section, false, "AXGroup"},
      {Role::documentWeb, false, "AXWebArea"},
      {Role::scrollPane, false, "AXScrollArea"},
      {Role::scrollBar, false, "AXScrollBar"},
      {Role::pushButton, false, "AXButton"},
      {Role::tableRow, false, "AXRow"},
      {Role::application, false, "AXApplication"},
      {Role::unknown, false, "AXUnknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::readerRoleName(c.role, c.multiLine), c.name);
    const auto back = platform::roleOfReaderName(c.name);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(platform::readerRoleName(back->first, back->second), c.name);
  }
  EXPECT_FALSE(platform::roleOfReaderName("AXNothingLikeIt"));
}

// A small simulated application: a window holding a two-line text and a
// scroll bar.
struct Desk {
  SimAccessibility ax;
  SimAccessibility::Ref app = ax.addApplication(10, "org.example.Editor");
  SimAccessibility::Ref window = ax.addChild(app, Role::frame);
  SimAccessibility::Ref text = ax.addChild(window, Role::text, true);
  SimAccessibility::Ref bar = ax.addChild(window, Role::scrollBar);
  Desk() {
    window->frame({0, 0, 400, 300});
    text->value("שלום\nעולם").title("גוף").frame({10, 10, 300, 40});
    text->answer("AXRangeForPosition", [](const AccessibilityValue& p) -> std::expected<AccessibilityValue, AccessibilityError> {
      const auto* point = std::get_if<Point>(&p);
      if (!point) return std::unexpected(AccessibilityError::unsupported);
      return TextRange{point->y < 30 ? 0 : 5, 1};
    });
    text->answer("AXBoundsForRange", [](const AccessibilityValue&) { return Rect{10, 10, 8, 20}; });
    text->answer("AXLineForIndex", [](const AccessibilityValue& p) {
      return std::int64_t{std::get<std::int64_t>(p) < 5 ? 0 : 1};
    });
    text->answer("AXRangeForLine", [](const AccessibilityValue& p) {
      return std::get<std::int64_t>(p) == 0 ? TextRange{0, 5} : TextRange{5, 4};
    });
    bar->set("AXValue", 30.0).onScreen(false);
    app->set("AXFocusedWindow", AXElement(window));
  }
};

TEST(SimAccessibility, TypedReadsAnswerFromWhatTheTestBuilt) {
  Desk d;
  EXPECT_EQ(d.ax.role(d.text), Role::text);
  EXPECT_TRUE(d.ax.states(d.text)->multiLine);
  EXPECT_FALSE(d.ax.states(d.text)->reported);
  EXPECT_EQ(d.ax.states(d.bar)->onScreen(), false);
  EXPECT_TRUE(d.ax.states(d.bar)->reported);
  EXPECT_EQ(d.ax.extents(d.text).value(), std::optional<Rect>(Rect{10, 10, 300, 40}));
  EXPECT_EQ(d.ax.extents(d.app).value(), std::optional<Rect>());
  EXPECT_EQ(d.ax.parent(d.text), AXElement(d.window));
  EXPECT_EQ(d.ax.parent(d.app), AXElement());
  EXPECT_EQ(d.ax.children(d.window)->size(), 2u);
  EXPECT_EQ(d.ax.name(d.text), "גוף");
  EXPECT_EQ(d.ax.description(d.text).error(), AccessibilityError::noValue);
  EXPECT_EQ(d.ax.placeholderText(d.text).value(), std::optional<std::string>());
  EXPECT_EQ(d.ax.characterCount(d.text), 9);
  EXPECT_EQ(d.ax.text(d.text), "שלום\nעולם");
  EXPECT_EQ(d.ax.textInRange(d.text, {5, 4}), "עולם");
  EXPECT_EQ(d.ax.characterAtPoint(d.text, {20, 35}), (TextRange{5, 1}));
  EXPECT_EQ(d.ax.lineAtOffset(d.text, 7), (TextRange{5, 4}));
  EXPECT_EQ(d.ax.currentValue(d.bar), 30.0);
  EXPECT_EQ(d.ax.text(d.bar).error(), AccessibilityError::noValue);
  EXPECT_EQ(d.ax.activeWindow(d.app), AXElement(d.window));
  EXPECT_EQ(d.ax.shownWindow(d.app).error(), AccessibilityError::noValue);
}

TEST(SimAccessibility, ScriptedFailuresAndWrongKindsReachTheTypedReads) {
  Desk d;
  d.text->fail("AXValue", AccessibilityError::cannotComplete);
  d.window->set("AXSize", Point{1, 2});
  d.bar->set("AXParent", true);
  EXPECT_EQ(d.ax.text(d.text).error(), AccessibilityError::cannotComplete);
  EXPECT_EQ(d.ax.currentValue(d.text).error(), AccessibilityError::cannotComplete);
  EXPECT_EQ(d.ax.extents(d.window).value(), std::optional<Rect>());
  EXPECT_EQ(d.ax.parent(d.bar).error(), AccessibilityError::noValue);
  EXPECT_EQ(d.ax.textInRange(d.window, {0, 1}).error(), AccessibilityError::unsupported);
}

// The names the reader still asks by, each answered by the typed reads.
TEST(AccessibilityAttributes, OldNamesAnswerThroughTheTypedReads) {
  Desk d;
  platform::Accessibility& ax = d.ax;
  const struct {
    SimAccessibility::Ref element;
    const char* name;
    AccessibilityValue expected;
  } cases[] = {
      {d.text, "AXRole", std::string("AXTextArea")},
      {d.bar, "AXRole", std::string("AXScrollBar")},
      {d.text, "AXValue", std::string("שלום\nעולם")},
      {d.bar, "AXValue", 30.0},
      {d.text, "AXNumberOfCharacters", std::int64_t{9}},
      {d.text, "AXTitle", std::string("גוף")},
      {d.bar, "AXOnScreen", false},
      {d.text, "AXPosition", Point{10, 10}},
      {d.text, "AXSize", Size{300, 40}},
      {d.text, "AXParent", AXElement(d.window)},
      {d.app, "AXFocusedWindow", AXElement(d.window)},
  };
  for (const auto& c : cases) {
    const auto value = ax.attribute(c.element, c.name);
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(*value, c.expected) << c.name;
  }
  for (const char* missing : {"AXOnScreen", "AXDescription", "AXPlaceholderValue", "AXMainWindow"}) {
    EXPECT_EQ(ax.attribute(missing == std::string("AXMainWindow") ? AXElement(d.app) : AXElement(d.text), missing)
                  .error(),
              AccessibilityError::noValue)
        << missing;
  }
  EXPECT_EQ(ax.attribute(d.text, "AXSomethingElse").error(), AccessibilityError::unsupported);

  const struct {
    const char* name;
    AccessibilityValue parameter;
    AccessibilityValue expected;
  } parameterized[] = {
      {"AXRangeForPosition", Point{20, 15}, TextRange{0, 1}},
      {"AXStringForRange", TextRange{0, 4}, std::string("שלום")},
      {"AXBoundsForRange", TextRange{0, 1}, Rect{10, 10, 8, 20}},
      // A line is named by the offset where it starts.
      {"AXLineForIndex", std::int64_t{7}, std::int64_t{5}},
      {"AXRangeForLine", std::int64_t{5}, TextRange{5, 4}},
  };
  for (const auto& c : parameterized) {
    const auto value = ax.parameterizedAttribute(d.text, c.name, c.parameter);
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(*value, c.expected) << c.name;
  }
  // A parameter of the wrong kind, a negative range, an unknown name.
  EXPECT_EQ(ax.parameterizedAttribute(d.text, "AXRangeForPosition", TextRange{0, 1}).error(),
            AccessibilityError::unsupported);
  EXPECT_EQ(ax.parameterizedAttribute(d.text, "AXStringForRange", TextRange{-1, 1}).error(),
            AccessibilityError::unsupported);
  EXPECT_EQ(ax.parameterizedAttribute(d.text, "AXNothing", TextRange{0, 1}).error(),
            AccessibilityError::unsupported);
}

TEST(AccessibilityAttributes, ElementsListTheNamesThatAnswer) {
  Desk d;
  platform::Accessibility& ax = d.ax;
  const auto names = ax.attributeNames(d.text);
  ASSERT_TRUE(names);
  for (const char* name : {"AXRole", "AXValue", "AXNumberOfCharacters", "AXTitle", "AXPosition", "AXSize",
                           "AXChildren", "AXParent"}) {
    EXPECT_NE(std::ranges::find(*names, std::string(name)), names->end()) << name;
  }
  EXPECT_EQ(std::ranges::find(*names, std::string("AXDescription")), names->end());
  EXPECT_EQ(ax.parameterizedAttributeNames(d.text)->size(), 5u);
  EXPECT_TRUE(ax.parameterizedAttributeNames(d.window)->empty());
}

}  // namespace
