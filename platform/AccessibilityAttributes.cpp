// The attribute names the reader still asks by, answered from the typed
// calls: the one place where those names meet the desktop's own.

#include <algorithm>
#include <array>

#include "platform/Accessibility.h"

namespace platform {
namespace {

struct RoleNames {
  Role role;
  std::string_view atspi;
  std::string_view reader;
};

// Every role: AT-SPI's name and the reader's (a text's depends on its lines).
constexpr std::array<RoleNames, 41> roleNames{{
    {Role::unknown, "unknown", "AXUnknown"},
    {Role::application, "application", "AXApplication"},
    {Role::frame, "frame", "AXWindow"},
    {Role::window, "window", "AXWindow"},
    {Role::dialog, "dialog", "AXWindow"},
    {Role::alert, "alert", "AXWindow"},
    {Role::text, "text", "AXTextField"},
    {Role::passwordText, "password text", "AXSecureTextField"},
    {Role::label, "label", "AXStaticText"},
    {Role::heading, "heading", "AXHeading"},
    {Role::paragraph, "paragraph", "AXParagraph"},
    {Role::panel, "panel", "AXGroup"},
    {Role::filler, "filler", "AXGroup"},
    {Role::grouping, "grouping", "AXGroup"},
    {Role::section, "section", "AXGroup"},
    {Role::documentWeb, "document web", "AXWebArea"},
    {Role::documentFrame, "document frame", "AXDocumentFrame"},
    {Role::scrollPane, "scroll pane", "AXScrollArea"},
    {Role::scrollBar, "scroll bar", "AXScrollBar"},
    {Role::image, "image", "AXImage"},
    {Role::pushButton, "push button", "AXButton"},
    {Role::checkBox, "check box", "AXCheckBox"},
    {Role::radioButton, "radio button", "AXRadioButton"},
    {Role::menuBar, "menu bar", "AXMenuBar"},
    {Role::menu, "menu", "AXMenu"},
    {Role::menuItem, "menu item", "AXMenuItem"},
    {Role::comboBox, "combo box", "AXComboBox"},
    {Role::list, "list", "AXList"},
    {Role::listItem, "list item", "AXListItem"},
    {Role::link, "link", "AXLink"},
    {Role::table, "table", "AXTable"},
    {Role::tableRow, "table row", "AXRow"},
    {Role::tableCell, "table cell", "AXCell"},
    {Role::treeTable, "tree table", "AXTreeTable"},
    {Role::pageTabList, "page tab list", "AXTabGroup"},
    {Role::pageTab, "page tab", "AXPageTab"},
    {Role::toolBar, "tool bar", "AXToolBar"},
    {Role::statusBar, "status bar", "AXStatusBar"},
    {Role::slider, "slider", "AXSlider"},
    {Role::spinButton, "spin button", "AXSpinButton"},
    {Role::separator, "separator", "AXSeparator"},
}};

const RoleNames& namesOf(Role role) {
  const auto found = std::ranges::find(roleNames, role, &RoleNames::role);
  return found == roleNames.end() ? roleNames.front() : *found;
}

std::expected<AccessibilityValue, AccessibilityError> noneIsNoValue(std::expected<AXElement, AccessibilityError> e) {
  if (!e) return std::unexpected(e.error());
  if (!*e) return std::unexpected(AccessibilityError::noValue);
  return *e;
}

template <class T>
std::expected<AccessibilityValue, AccessibilityError> widened(std::expected<T, AccessibilityError> e) {
  if (!e) return std::unexpected(e.error());
  return AccessibilityValue(std::move(*e));
}

// Old attribute names and whether each is read of an element's text.
constexpr std::array<std::string_view, 11> elementAttributes{
    "AXRole",     "AXValue",    "AXNumberOfCharacters", "AXTitle",    "AXDescription", "AXPlaceholderValue",
    "AXOnScreen", "AXPosition", "AXSize",               "AXChildren", "AXParent"};

}  // namespace

std::string_view atspiName(Role role) { return namesOf(role).atspi; }

std::string readerRoleName(Role role, bool multiLine) {
  if (role == Role::text) return multiLine ? "AXTextArea" : "AXTextField";
  return std::string(namesOf(role).reader);
}

std::optional<std::pair<Role, bool>> roleOfReaderName(std::string_view name) {
  if (name == "AXTextArea") return std::pair{Role::text, true};
  // The first role of a shared name stands for all of them.
  for (const RoleNames& names : roleNames) {
    if (names.reader == name) return std::pair{names.role, false};
  }
  return std::nullopt;
}

std::expected<AXElement, AccessibilityError> Accessibility::application(const AXElement& element) {
  const auto process = processOf(element);
  if (!process) return std::unexpected(process.error());
  return applicationElement(*process);
}

std::expected<AccessibilityValue, AccessibilityError> Accessibility::attribute(const AXElement& element,
                                                                               std::string_view name) {
  if (name == "AXRole") {
    const auto found = role(element);
    if (!found) return std::unexpected(found.error());
    bool multiLine = false;
    if (*found == Role::text) {
      const auto set = states(element);
      multiLine = set && set->multiLine;
    }
    return readerRoleName(*found, multiLine);
  }
  if (name == "AXValue") {
    auto whole = text(element);
    // No text: a scroll bar, a slider or the like holds a number.
    if (!whole && whole.error() == AccessibilityError::noValue) return widened(currentValue(element));
    return widened(std::move(whole));
  }
  if (name == "AXNumberOfCharacters") return widened(characterCount(element));
  if (name == "AXTitle") return widened(this->name(element));
  if (name == "AXDescription") return widened(description(element));
  if (name == "AXPlaceholderValue") {
    const auto placeholder = placeholderText(element);
    if (!placeholder) return std::unexpected(placeholder.error());
    if (!*placeholder) return std::unexpected(AccessibilityError::noValue);
    return **placeholder;
  }
  if (name == "AXOnScreen") {
    const auto set = states(element);
    if (!set) return std::unexpected(set.error());
    if (!set->reported) return std::unexpected(AccessibilityError::noValue);
    return set->onScreen();
  }
  if (name == "AXPosition" || name == "AXSize") {
    const auto box = extents(element);
    if (!box) return std::unexpected(box.error());
    if (!*box) return std::unexpected(AccessibilityError::noValue);
    if (name == "AXPosition") return Point{(*box)->x, (*box)->y};
    return Size{(*box)->width, (*box)->height};
  }
  if (name == "AXChildren") return widened(children(element));
  if (name == "AXParent") return noneIsNoValue(parent(element));
  if (name == "AXFocusedWindow") return noneIsNoValue(activeWindow(element));
  if (name == "AXMainWindow") return noneIsNoValue(shownWindow(element));
  return std::unexpected(AccessibilityError::unsupported);
}

std::expected<AccessibilityValue, AccessibilityError> Accessibility::parameterizedAttribute(
    const AXElement& element, std::string_view name, const AccessibilityValue& parameter) {
  if (name == "AXRangeForPosition") {
    const auto* point = std::get_if<Point>(&parameter);
    if (!point) return std::unexpected(AccessibilityError::unsupported);
    return widened(characterAtPoint(element, *point));
  }
  if (name == "AXStringForRange" || name == "AXBoundsForRange") {
    const auto* range = std::get_if<TextRange>(&parameter);
    if (!range || range->location < 0 || range->length < 0) return std::unexpected(AccessibilityError::unsupported);
    if (name == "AXStringForRange") return widened(textInRange(element, *range));
    return widened(rangeExtents(element, *range));
  }
  if (name == "AXLineForIndex" || name == "AXRangeForLine") {
    const auto* index = std::get_if<std::int64_t>(&parameter);
    if (!index) return std::unexpected(AccessibilityError::unsupported);
    const auto line = lineAtOffset(element, *index);
    if (!line) return std::unexpected(line.error());
    if (name == "AXLineForIndex") return line->location;
    return *line;
  }
  return std::unexpected(AccessibilityError::unsupported);
}

std::expected<void, AccessibilityError> Accessibility::setAttribute(const AXElement&, std::string_view,
                                                                   const AccessibilityValue&) {
  return std::unexpected(AccessibilityError::unsupported);
}

std::expected<std::vector<std::string>, AccessibilityError> Accessibility::attributeNames(const AXElement& element) {
  const auto found = role(element);
  if (!found) return std::unexpected(found.error());
  std::vector<std::string> names;
  for (const std::string_view name : elementAttributes) {
    if (name == "AXRole" || attribute(element, name)) names.emplace_back(name);
  }
  return names;
}

std::expected<std::vector<std::string>, AccessibilityError> Accessibility::parameterizedAttributeNames(
    const AXElement& element) {
  const auto count = characterCount(element);
  if (!count) {
    if (count.error() == AccessibilityError::noValue || count.error() == AccessibilityError::unsupported) {
      return std::vector<std::string>{};
    }
    return std::unexpected(count.error());
  }
  return std::vector<std::string>{"AXRangeForPosition", "AXStringForRange", "AXBoundsForRange", "AXLineForIndex",
                                  "AXRangeForLine"};
}

}  // namespace platform
