#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"

class QWidget;

namespace platform::linux_qt {

// Our own windows' elements, through Qt's in-process accessibility. Asking
// ourselves over the accessibility bus would deadlock (the answers come from
// the main thread that waits), so our elements never go that way. Every call
// runs on the main thread; elsewhere it fails with `wrongThread`. Qt counts
// text in UTF-16 units already, and its positions are the main display's
// points once moved to its top-left corner.
class QtAccessibleElements {
 public:
  // The deepest element of our top-level window `window` (its native window
  // id) at a top-left point; null when no window of ours has that id.
  static std::expected<AXElement, AccessibilityError> elementAt(WindowNumber window, Point topLeft);
  // The elements of our top-level windows on screen, the children of our
  // own application element. Main thread only.
  static std::expected<std::vector<AXElement>, AccessibilityError> applicationChildren();
  // The element of a widget (for tests and tools that hold the widget).
  static AXElement elementOf(QWidget* widget);

  static bool owns(const AXElement& element);
  static std::expected<Role, AccessibilityError> role(const AXElement& element);
  static std::expected<StateSet, AccessibilityError> states(const AXElement& element);
  static std::expected<std::optional<Rect>, AccessibilityError> extents(const AXElement& element);
  static std::expected<AXElement, AccessibilityError> parent(const AXElement& element);
  static std::expected<std::vector<AXElement>, AccessibilityError> children(const AXElement& element);
  static std::expected<std::string, AccessibilityError> name(const AXElement& element);
  static std::expected<std::string, AccessibilityError> description(const AXElement& element);
  static std::expected<std::int64_t, AccessibilityError> characterCount(const AXElement& element);
  static std::expected<std::string, AccessibilityError> text(const AXElement& element);
  static std::expected<std::string, AccessibilityError> textInRange(const AXElement& element, TextRange range);
  static std::expected<TextRange, AccessibilityError> characterAtPoint(const AXElement& element, Point topLeft);
  static std::expected<Rect, AccessibilityError> characterExtents(const AXElement& element, std::int64_t offset);
  static std::expected<Rect, AccessibilityError> rangeExtents(const AXElement& element, TextRange range);
  static std::expected<TextRange, AccessibilityError> lineAtOffset(const AXElement& element, std::int64_t offset);
  static std::expected<double, AccessibilityError> currentValue(const AXElement& element);
};

}  // namespace platform::linux_qt
