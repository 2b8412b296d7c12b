/*
 * Builds a small simulated accessibility tree and checks what typed reads return from it. Desk
 * owns the simulator and keeps references to four elements; the tests change those elements
 * through the references and read them back through the simulator. A read gives a value, an empty
 * value or an error, and the tests pin down which of the three each kind of gap produces. The
 * simulator also logs the reads it receives, and hit tests go through a window registered
 * separately from the tree.
 */
#include "platform/sim/SimAccessibility.h"

#include <gtest/gtest.h>

namespace {

using platform::AccessibilityError;
using platform::AXElement;
using platform::Point;
using platform::Rect;
using platform::Role;
using platform::TextRange;
using platform::sim::SimAccessibility;
using Read = SimAccessibility::Read;

TEST(RoleNames, EveryRoleHasAtspisOwnName) {
  const struct {
    Role role;
    const char* name;
  } cases[] = {
      {Role::text, "text"},          {Role::passwordText, "password text"}, {Role::label, "label"},
      {Role::frame, "frame"},        {Role::documentWeb, "document web"},   {Role::scrollBar, "scroll bar"},
      {Role::pushButton, "push button"}, {Role::tableRow, "table row"},     {Role::unknown, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::atspiName(c.role), c.name);
}

// A small simulated application: a window holding a two-line text and a
// scroll bar.
struct Desk {
  // Declared first because the references below are initialized from it, and members are
  // initialized in declaration order.
  SimAccessibility ax;
  SimAccessibility::Ref app = ax.addApplication(10, "org.example.Editor");
  SimAccessibility::Ref window = ax.addChild(app, Role::frame);
  SimAccessibility::Ref text = ax.addChild(window, Role::text, true);
  SimAccessibility::Ref bar = ax.addChild(window, Role::scrollBar);
  Desk() {
    window->frame({0, 0, 400, 300});
    // Nine characters: four letters, the line break at offset 4, and four letters at offsets 5 to
    // 8. The offsets in the answers below rest on this layout.
    text->value("שלום\nעולם").title("גוף").frame({10, 10, 300, 40});
    // Splits the lines at y 30: a point above it gives the first character of line one, any other
    // the first character of line two.
    text->answerCharacterAtPoint([](Point p) -> std::expected<TextRange, AccessibilityError> {
      return TextRange{p.y < 30 ? 0 : 5, 1};
    });
    text->answerRangeExtents([](TextRange) -> std::expected<Rect, AccessibilityError> { return Rect{10, 10, 8, 20}; });
    // The first line's range includes its line break, so it is five long and the second line
    // starts at 5.
    text->answerLineAtOffset([](std::int64_t offset) -> std::expected<TextRange, AccessibilityError> {
      return offset < 5 ? TextRange{0, 5} : TextRange{5, 4};
    });
    bar->number(30.0).onScreen(false);
    app->activeWindow(window);
  }
};

TEST(SimAccessibility, TypedReadsAnswerFromWhatTheTestBuilt) {
  Desk d;
  EXPECT_EQ(d.ax.role(d.text), Role::text);
  EXPECT_EQ(d.ax.role(d.app), Role::application);
  EXPECT_TRUE(d.ax.states(d.text)->multiLine);
  EXPECT_FALSE(d.ax.states(d.text)->reported);
  EXPECT_EQ(d.ax.states(d.bar)->onScreen(), false);
  EXPECT_TRUE(d.ax.states(d.bar)->reported);
  EXPECT_EQ(d.ax.extents(d.text).value(), std::optional<Rect>(Rect{10, 10, 300, 40}));
  // An element without a frame is a successful read of an empty value, not an error.
  EXPECT_EQ(d.ax.extents(d.app).value(), std::optional<Rect>());
  EXPECT_EQ(d.ax.parent(d.text), AXElement(d.window));
  EXPECT_EQ(d.ax.parent(d.app), AXElement());
  EXPECT_EQ(d.ax.children(d.window)->size(), 2u);
  EXPECT_EQ(d.ax.name(d.text), "גוף");
  // A description that was never set is an error, while the placeholder on the next line succeeds
  // with an empty value, so callers must handle both forms.
  EXPECT_EQ(d.ax.description(d.text).error(), AccessibilityError::noValue);
  EXPECT_EQ(d.ax.placeholderText(d.text).value(), std::optional<std::string>());
  // Counts characters, not UTF-8 bytes, which would be 17 here.
  EXPECT_EQ(d.ax.characterCount(d.text), 9);
  EXPECT_EQ(d.ax.text(d.text), "שלום\nעולם");
  EXPECT_EQ(d.ax.textInRange(d.text, {5, 4}), "עולם");
  // Offset 5 plus length 5 ends at 10, one more than the nine characters; the read fails and does
  // not shorten the range.
  EXPECT_EQ(d.ax.textInRange(d.text, {5, 5}).error(), AccessibilityError::cannotComplete);  // past the end
  EXPECT_EQ(d.ax.characterAtPoint(d.text, {20, 35}), (TextRange{5, 1}));
  EXPECT_EQ(d.ax.rangeExtents(d.text, {0, 1}), (Rect{10, 10, 8, 20}));
  EXPECT_EQ(d.ax.characterExtents(d.text, 0), (Rect{10, 10, 8, 20}));  // that one character's range
  EXPECT_EQ(d.ax.toolkitName(d.text), "");
  EXPECT_EQ(d.ax.lineAtOffset(d.text, 7), (TextRange{5, 4}));
  EXPECT_EQ(d.ax.currentValue(d.bar), 30.0);
  EXPECT_EQ(d.ax.text(d.bar).error(), AccessibilityError::noValue);
  EXPECT_EQ(d.ax.characterCount(d.bar).error(), AccessibilityError::noValue);
  EXPECT_EQ(d.ax.activeWindow(d.app), AXElement(d.window));
  EXPECT_EQ(d.ax.shownWindow(d.app).error(), AccessibilityError::noValue);
}

TEST(SimAccessibility, ScriptedFailuresAndUnansweredReads) {
  Desk d;
  d.text->fail(Read::text, AccessibilityError::cannotComplete);
  d.bar->fail(Read::parent, AccessibilityError::invalidElement);
  EXPECT_EQ(d.ax.text(d.text).error(), AccessibilityError::cannotComplete);
  EXPECT_EQ(d.ax.characterCount(d.text), 9);  // other reads still answer
  EXPECT_EQ(d.ax.parent(d.bar).error(), AccessibilityError::invalidElement);
  // The window was given neither text nor answer functions, so these reads report unsupported,
  // unlike the plain text read of the bar, which reports noValue.
  EXPECT_EQ(d.ax.textInRange(d.window, {0, 1}).error(), AccessibilityError::unsupported);
  EXPECT_EQ(d.ax.characterAtPoint(d.window, {1, 1}).error(), AccessibilityError::unsupported);
  EXPECT_EQ(d.ax.rangeExtents(d.window, {0, 1}).error(), AccessibilityError::unsupported);
  EXPECT_EQ(d.ax.characterExtents(d.window, 0).error(), AccessibilityError::unsupported);
  d.text->fail(Read::rangeExtents, AccessibilityError::cannotComplete);  // fails a character's box too
  EXPECT_EQ(d.ax.characterExtents(d.text, 0).error(), AccessibilityError::cannotComplete);
  EXPECT_EQ(d.ax.lineAtOffset(d.window, 0).error(), AccessibilityError::unsupported);
  EXPECT_EQ(d.ax.role(d.ax.addChild(d.window)).error(), AccessibilityError::noValue);  // built without a role
}

TEST(SimAccessibility, ParentAndChildrenSetByTheTestStandInForTheTree) {
  Desk d;
  // Setting a null parent makes the read succeed with no element; that differs from the scripted
  // failure, which gives an error.
  d.bar->parent(nullptr);
  // The given list replaces the real children as it stands: the null entry is kept and the bar is
  // left out.
  d.window->children({nullptr, d.text});
  EXPECT_EQ(d.ax.parent(d.bar), AXElement());
  EXPECT_EQ(d.ax.children(d.window), (std::vector<AXElement>{nullptr, d.text}));
}

TEST(SimAccessibility, EveryReadIsOneRequestWrittenDownByItsName) {
  Desk d;
  (void)d.ax.role(d.text);
  (void)d.ax.states(d.text);
  (void)d.ax.lineAtOffset(d.text, 7);
  (void)d.ax.currentValue(d.bar);
  (void)d.ax.elementAtPoint({20, 20}, std::nullopt);
  // Role, states and lineAtOffset make three. The hit test lands inside the text's frame but is
  // not counted against the text.
  EXPECT_EQ(d.ax.requestCount(d.text), 3u);
  EXPECT_EQ(d.ax.requestCount(d.text, Read::role), 1u);
  EXPECT_EQ(d.ax.requestCount(d.text, Read::lineAtOffset), 1u);
  EXPECT_EQ(d.ax.requestCount(d.bar, Read::currentValue), 1u);
  std::vector<std::string> names;
  for (const auto& r : d.ax.requests()) names.push_back(r.name());
  // Exactly five names in calling order, so building the Desk logged nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"role", "states", "lineAtOffset", "currentValue", "hit test"}));
}

TEST(SimAccessibility, HitTestsPassOverElementsNotShown) {
  Desk d;
  // The number 10 is the one Desk gave its application, and the bounds equal the window's frame.
  d.ax.addWindow({10, 1, Rect{0, 0, 400, 300}}, d.window);
  // The bar now covers the whole window, so only its off-screen state can keep it from being hit.
  d.bar->frame({0, 0, 400, 300});
  // The text holds the point before the hidden bar does.
  EXPECT_EQ(d.ax.elementAtPoint({20, 20}, std::nullopt), AXElement(d.text));
  // Outside the text only the hidden bar holds the point: the window is hit.
  EXPECT_EQ(d.ax.elementAtPoint({350, 200}, std::nullopt), AXElement(d.window));
}

}  // namespace
