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
  static std::expected<AccessibilityValue, AccessibilityError> attribute(const AXElement& element,
                                                                        std::string_view name);
  static std::expected<AccessibilityValue, AccessibilityError> parameterizedAttribute(
      const AXElement& element, std::string_view name, const AccessibilityValue& parameter);
};

}  // namespace platform::linux_qt
