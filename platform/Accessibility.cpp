#include "platform/Accessibility.h"

namespace platform {

std::string_view message(AccessibilityError error) {
  switch (error) {
    case AccessibilityError::noValue: return "The element has no value for this attribute.";
    case AccessibilityError::unsupported: return "The element does not support this attribute.";
    case AccessibilityError::cannotComplete: return "The application did not answer the accessibility request.";
    case AccessibilityError::invalidElement: return "The element no longer exists.";
    case AccessibilityError::notConnected: return "The desktop's accessibility service cannot be reached.";
    case AccessibilityError::wrongThread: return "The element cannot be read on this thread.";
  }
  return "The accessibility request failed.";
}

int errorNumber(AccessibilityError error) {
  switch (error) {
    case AccessibilityError::noValue: return -25212;
    case AccessibilityError::unsupported: return -25205;
    case AccessibilityError::cannotComplete: return -25204;
    case AccessibilityError::invalidElement: return -25202;
    case AccessibilityError::notConnected: return -25211;
    case AccessibilityError::wrongThread: return -25200;
  }
  return -25200;
}

std::expected<AXElement, AccessibilityError> Accessibility::application(const AXElement& element) {
  const auto process = processOf(element);
  if (!process) return std::unexpected(process.error());
  return applicationElement(*process);
}

HitTestResult Accessibility::hitTest(Point topLeft) {
  auto found = elementAtPoint(topLeft, std::nullopt);
  if (!found) return {nullptr, errorNumber(found.error())};
  if (!*found) return {nullptr, errorNumber(AccessibilityError::noValue)};
  return {*found, 0};
}

AXElement Accessibility::parentOf(const AXElement& element) { return parent(element).value_or(nullptr); }

}  // namespace platform
