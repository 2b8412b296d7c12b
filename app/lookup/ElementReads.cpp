#include "app/lookup/ElementReads.h"

#include <cmath>
#include <utility>

using platform::AccessibilityValue;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::TextRange;

std::optional<ElementReads::Element> ElementReads::elementAt(Point topLeft,
                                                             std::optional<platform::WindowNumber> leftOut,
                                                             platform::Duration timeout) {
  accessibility_.setMessagingTimeout(timeout);
  auto found = accessibility_.elementAtPoint(topLeft, leftOut);
  if (!found || !*found) return std::nullopt;
  return *found;
}

std::vector<platform::OnScreenWindow> ElementReads::windowsAt(Point topLeft,
                                                              std::optional<platform::WindowNumber> leftOut) {
  return accessibility_.onScreenWindowsAt(topLeft, leftOut);
}

std::optional<platform::ProcessID> ElementReads::processOf(const Element& element) {
  auto process = accessibility_.processOf(element);
  if (!process) return std::nullopt;
  return *process;
}

std::optional<platform::ApplicationIdentity> ElementReads::applicationIdentity(platform::ProcessID process) {
  return accessibility_.applicationIdentity(process);
}

std::optional<std::string> ElementReads::textValue(AccessibilityValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
  if (auto* attributed = std::get_if<platform::AttributedText>(&value)) return std::move(attributed->string);
  return std::nullopt;
}

std::optional<std::string> ElementReads::stringAttribute(const Element& element, std::string_view name) {
  auto value = accessibility_.attribute(element, name);
  if (!value) return std::nullopt;
  return textValue(*value);
}

std::string ElementReads::role(const Element& element) { return stringAttribute(element, "AXRole").value_or(""); }

std::optional<Size> ElementReads::size(const Element& element) {
  auto value = accessibility_.attribute(element, "AXSize");
  if (!value) return std::nullopt;
  if (const auto* found = std::get_if<Size>(&*value)) return *found;
  return std::nullopt;
}

std::optional<Point> ElementReads::origin(const Element& element) {
  auto value = accessibility_.attribute(element, "AXPosition");
  if (!value) return std::nullopt;
  if (const auto* found = std::get_if<Point>(&*value)) return *found;
  return std::nullopt;
}

std::optional<Rect> ElementReads::frame(const Element& element) {
  const auto at = origin(element);
  if (!at) return std::nullopt;
  if (!(at->x > unknownCoordinate) || !(at->y > unknownCoordinate)) return std::nullopt;
  const auto extent = size(element);
  if (!extent || !(extent->width > 0) || !(extent->height > 0)) return std::nullopt;
  return Rect{at->x, at->y, extent->width, extent->height};
}

bool ElementReads::isOnScreen(const Element& element) {
  auto value = accessibility_.attribute(element, "AXOnScreen");
  if (!value) return true;
  const auto* shown = std::get_if<bool>(&*value);
  return !shown || *shown;
}

bool ElementReads::shownWithKnownPlace(const Element& element) {
  if (!isOnScreen(element)) return false;
  auto position = accessibility_.attribute(element, "AXPosition");
  if (!position) return true;
  const auto* at = std::get_if<Point>(&*position);
  return !at || (at->x > unknownCoordinate && at->y > unknownCoordinate);
}

std::vector<ElementReads::Element> ElementReads::children(const Element& element) {
  auto value = accessibility_.attribute(element, "AXChildren");
  if (!value) return {};
  auto* list = std::get_if<std::vector<Element>>(&*value);
  if (!list) return {};
  std::vector<Element> found;
  for (Element& child : *list) {
    if (child) found.push_back(std::move(child));
  }
  return found;
}

ElementReads::Element ElementReads::parent(const Element& element) {
  auto value = accessibility_.attribute(element, "AXParent");
  if (!value) return nullptr;
  if (auto* up = std::get_if<Element>(&*value)) return std::move(*up);
  return nullptr;
}

std::optional<std::int64_t> ElementReads::numberValue(const Element& element) {
  auto value = accessibility_.attribute(element, "AXValue");
  if (!value) return std::nullopt;
  if (const auto* number = std::get_if<double>(&*value)) {
    if (!std::isfinite(*number) || !(*number > 0)) return std::nullopt;
    return std::int64_t(std::llround(*number));
  }
  if (const auto* whole = std::get_if<std::int64_t>(&*value)) return *whole;
  return std::nullopt;
}

std::optional<std::int64_t> ElementReads::numberOfCharacters(const Element& element) {
  auto value = accessibility_.attribute(element, "AXNumberOfCharacters");
  if (!value) return std::nullopt;
  const auto* count = std::get_if<std::int64_t>(&*value);
  if (!count || *count < 0) return std::nullopt;
  return *count;
}

std::optional<std::int64_t> ElementReads::indexAtPoint(const Element& element, Point topLeft) {
  auto value = accessibility_.parameterizedAttribute(element, "AXRangeForPosition", topLeft);
  if (!value) return std::nullopt;
  const auto range = rangeValue(*value);
  // -1 is "not found"; no other negative offset means anything either.
  if (!range || range->location < 0) return std::nullopt;
  return range->location;
}

std::optional<TextRange> ElementReads::rangeValue(const AccessibilityValue& value) {
  if (const auto* range = std::get_if<TextRange>(&value)) return *range;
  return std::nullopt;
}

std::optional<std::string> ElementReads::textOfRange(const Element& element, TextRange range) {
  auto value = accessibility_.parameterizedAttribute(element, "AXStringForRange", range);
  if (!value) return std::nullopt;
  return textValue(*value);
}

std::optional<Rect> ElementReads::boundsOfRange(const Element& element, TextRange range) {
  auto value = accessibility_.parameterizedAttribute(element, "AXBoundsForRange", range);
  if (!value) return std::nullopt;
  const auto* rect = std::get_if<Rect>(&*value);
  if (!rect || !(rect->width > 0) || !(rect->height > 0)) return std::nullopt;
  return *rect;
}

std::optional<std::string> ElementReads::lineText(const Element& element, std::int64_t index) {
  auto line = accessibility_.parameterizedAttribute(element, "AXLineForIndex", index);
  if (!line) return std::nullopt;
  const auto* number = std::get_if<std::int64_t>(&*line);
  if (!number) return std::nullopt;
  auto rangeAnswer = accessibility_.parameterizedAttribute(element, "AXRangeForLine", *number);
  if (!rangeAnswer) return std::nullopt;
  const auto range = rangeValue(*rangeAnswer);
  if (!range) return std::nullopt;
  auto found = textOfRange(element, *range);
  if (!found || found->empty()) return std::nullopt;
  return found;
}
