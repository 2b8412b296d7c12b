#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/Time.h"

// Every question the reader asks of the desktop's accessibility, each as a
// small typed call: the rest of the reader never talks to the interface
// itself. A read that fails gives nothing.
class ElementReads {
 public:
  using Element = platform::AXElement;

  explicit ElementReads(platform::Accessibility& accessibility) : accessibility_(accessibility) {}

  // --- The desktop ---------------------------------------------------------------

  // The element at a top-left point, asked with a fresh messaging timeout.
  std::optional<Element> elementAt(platform::Point topLeft, std::optional<platform::WindowNumber> leftOut,
                                   platform::Duration timeout);
  // The windows at a top-left point, frontmost first.
  std::vector<platform::OnScreenWindow> windowsAt(platform::Point topLeft,
                                                  std::optional<platform::WindowNumber> leftOut);
  std::optional<platform::ProcessID> processOf(const Element& element);
  std::optional<platform::ApplicationIdentity> applicationIdentity(platform::ProcessID process);

  // --- An element ----------------------------------------------------------------

  // `unknown` when it cannot be read.
  platform::Role role(const Element& element);
  // The role in AT-SPI's words for traces and hits ("label", "multi-line
  // text"); "?" when it cannot be read.
  std::string roleName(const Element& element);
  // A text of several lines.
  bool multiLine(const Element& element);
  // The element's text (its Text interface's whole content).
  std::optional<std::string> text(const Element& element);
  // Its accessible name and description; empty when it has none.
  std::optional<std::string> name(const Element& element);
  std::optional<std::string> description(const Element& element);
  // The hint an empty field shows; none when it has none.
  std::optional<std::string> placeholder(const Element& element);
  std::optional<platform::Size> size(const Element& element);
  // Top-left coordinates; only with a width and height above 0 and an origin
  // that is not the toolkit's "unknown".
  std::optional<platform::Rect> frame(const Element& element);
  // False only for an element that reports its states and is not shown.
  bool isOnScreen(const Element& element);
  // On screen, with a position that is not the "unknown" one.
  bool shownWithKnownPlace(const Element& element);
  std::vector<Element> children(const Element& element);
  Element parent(const Element& element);  // null when none
  // A numeric value (a scroll bar's position) above 0, rounded to a whole number.
  std::optional<std::int64_t> numberValue(const Element& element);

  // --- Its text -------------------------------------------------------------------

  // The text's length without reading it.
  std::optional<std::int64_t> numberOfCharacters(const Element& element);
  // The offset (UTF-16 units) of the character at a top-left point.
  std::optional<std::int64_t> indexAtPoint(const Element& element, platform::Point topLeft);
  // The text of a range.
  std::optional<std::string> textOfRange(const Element& element, platform::TextRange range);
  // The boxes (top-left) of the character at an offset and of a range, as
  // the application answers them, empty ones included (ToolkitQuirks makes
  // them the glyphs' boxes).
  std::optional<platform::Rect> characterExtents(const Element& element, std::int64_t offset);
  std::optional<platform::Rect> rangeExtents(const Element& element, platform::TextRange range);
  // The toolkit of the element's application ("Qt"); empty when it does not say.
  std::string toolkitName(const Element& element);
  // The text of the line that holds an offset; none when empty.
  std::optional<std::string> lineText(const Element& element, std::int64_t index);

  // An origin this far up or left is the toolkit's "unknown".
  static constexpr double unknownCoordinate = -1073741824.0;

 private:
  // The element's extents as reported, whatever they are.
  std::optional<platform::Rect> extents(const Element& element);

  platform::Accessibility& accessibility_;
};
