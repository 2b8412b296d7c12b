#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/Time.h"

// Every question the reader asks of the desktop's accessibility, each as a
// small typed call: the rest of the reader never talks to the interface
// itself nor decodes its answers. A read that fails, or answers with a value
// of another kind, gives nothing.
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

  // A text attribute (a plain or an attributed string).
  std::optional<std::string> stringAttribute(const Element& element, std::string_view name);
  std::string role(const Element& element);  // empty when missing
  std::optional<platform::Size> size(const Element& element);
  // The reported origin (top-left), whatever it is.
  std::optional<platform::Point> origin(const Element& element);
  // Top-left coordinates; only with a width and height above 0 and an origin
  // that is not the toolkit's "unknown".
  std::optional<platform::Rect> frame(const Element& element);
  // False only for an element the interface reports as not on screen.
  bool isOnScreen(const Element& element);
  // On screen, with a position that is not the "unknown" one.
  bool shownWithKnownPlace(const Element& element);
  std::vector<Element> children(const Element& element);
  Element parent(const Element& element);  // null when none
  // A numeric value (a scroll bar's position), rounded to a whole number.
  std::optional<std::int64_t> numberValue(const Element& element);

  // --- Its text -------------------------------------------------------------------

  // The text's length without reading it.
  std::optional<std::int64_t> numberOfCharacters(const Element& element);
  // The offset (UTF-16 units) of the character at a top-left point.
  std::optional<std::int64_t> indexAtPoint(const Element& element, platform::Point topLeft);
  // The text of a range.
  std::optional<std::string> textOfRange(const Element& element, platform::TextRange range);
  // The rectangle of a range (top-left), only with a width and height above 0.
  std::optional<platform::Rect> boundsOfRange(const Element& element, platform::TextRange range);
  // The text of the line that holds an offset; none when empty.
  std::optional<std::string> lineText(const Element& element, std::int64_t index);

  static std::optional<platform::TextRange> rangeValue(const platform::AccessibilityValue& value);

  // An origin this far up or left is the toolkit's "unknown".
  static constexpr double unknownCoordinate = -1073741824.0;

 private:
  static std::optional<std::string> textValue(platform::AccessibilityValue& value);

  platform::Accessibility& accessibility_;
};
