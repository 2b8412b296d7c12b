/*
 * Asks the accessibility connection about single elements and turns each answer into a plain
 * value, an optional or a default. Nearly every answer passes through one helper that drops the
 * error, so callers learn that nothing was told but not why. On top of that, placeholder
 * coordinates, empty boxes and negative offsets are filtered out before they can pass for real
 * ones. Elements are asked afresh on each call and no answer is kept here.
 */
#include "app/lookup/ElementReads.h"

#include <cmath>
#include <utility>

using platform::Point;
using platform::Rect;
using platform::Role;
using platform::Size;
using platform::TextRange;

namespace {

// Takes the answer by value so that its content can be moved out rather than copied.
template <class T>
std::optional<T> given(std::expected<T, platform::AccessibilityError> answer) {
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace

std::optional<ElementReads::Element> ElementReads::elementAt(Point topLeft,
                                                             std::optional<platform::WindowNumber> leftOut,
                                                             platform::Duration timeout) {
  // Set before the question so that it applies to it; nothing here sets the former timeout back.
  accessibility_.setMessagingTimeout(timeout);
  auto found = accessibility_.elementAtPoint(topLeft, leftOut);
  // Two ways to find nothing: the call failed, or it succeeded with a null element.
  if (!found || !*found) return std::nullopt;
  return *found;
}

std::vector<platform::OnScreenWindow> ElementReads::windowsAt(Point topLeft,
                                                              std::optional<platform::WindowNumber> leftOut) {
  return accessibility_.onScreenWindowsAt(topLeft, leftOut);
}

std::optional<platform::ProcessID> ElementReads::processOf(const Element& element) {
  return given(accessibility_.processOf(element));
}

std::optional<platform::ApplicationIdentity> ElementReads::applicationIdentity(platform::ProcessID process) {
  return accessibility_.applicationIdentity(process);
}

Role ElementReads::role(const Element& element) { return given(accessibility_.role(element)).value_or(Role::unknown); }

std::string ElementReads::roleName(const Element& element) {
  const auto found = given(accessibility_.role(element));
  if (!found) return "?";
  // The states are asked only for a text role, which spares the other roles a second call.
  if (*found == Role::text && multiLine(element)) return "multi-line text";
  return std::string(platform::atspiName(*found));
}

bool ElementReads::multiLine(const Element& element) {
  const auto states = given(accessibility_.states(element));
  return states && states->multiLine;
}

std::optional<std::string> ElementReads::text(const Element& element) { return given(accessibility_.text(element)); }

std::optional<std::string> ElementReads::name(const Element& element) { return given(accessibility_.name(element)); }

std::optional<std::string> ElementReads::description(const Element& element) {
  return given(accessibility_.description(element));
}

std::optional<std::string> ElementReads::placeholder(const Element& element) {
  auto found = given(accessibility_.placeholderText(element));
  if (!found) return std::nullopt;
  return std::move(*found);
}

std::optional<Rect> ElementReads::extents(const Element& element) {
  auto box = given(accessibility_.extents(element));
  if (!box) return std::nullopt;
  return *box;
}

// The position is not checked, so an element whose place is unknown can still tell its size.
std::optional<Size> ElementReads::size(const Element& element) {
  const auto box = extents(element);
  if (!box) return std::nullopt;
  return Size{box->width, box->height};
}

std::optional<Rect> ElementReads::frame(const Element& element) {
  const auto box = extents(element);
  if (!box) return std::nullopt;
  // Written as negated comparisons so that a NaN coordinate or size is turned away too.
  if (!(box->x > unknownCoordinate) || !(box->y > unknownCoordinate)) return std::nullopt;
  if (!(box->width > 0) || !(box->height > 0)) return std::nullopt;
  return box;
}

// Counts as on screen unless its states were really reported and say otherwise: a failed call or
// an unreported set must not hide an element.
bool ElementReads::isOnScreen(const Element& element) {
  const auto states = given(accessibility_.states(element));
  return !states || !states->reported || states->onScreen();
}

// Looser than frame(): an element that tells no extents passes, and so does one with an empty box.
// Only a box at an unknown coordinate, or states that rule it out, make this false.
bool ElementReads::shownWithKnownPlace(const Element& element) {
  if (!isOnScreen(element)) return false;
  const auto box = extents(element);
  return !box || (box->x > unknownCoordinate && box->y > unknownCoordinate);
}

std::vector<ElementReads::Element> ElementReads::children(const Element& element) {
  auto list = given(accessibility_.children(element));
  if (!list) return {};
  std::vector<Element> found;
  // Null children are left out, so a position in the result may differ from the child's index in
  // its parent.
  for (Element& child : *list) {
    if (child) found.push_back(std::move(child));
  }
  return found;
}

// Null stands both for an element without a parent and for a failed call, so a walk upwards ends
// at either.
ElementReads::Element ElementReads::parent(const Element& element) {
  return given(accessibility_.parent(element)).value_or(nullptr);
}

std::optional<std::int64_t> ElementReads::numberValue(const Element& element) {
  const auto number = given(accessibility_.currentValue(element));
  // Zero, negative, infinite and NaN values all count as no number; the rest are rounded to the
  // nearest whole, so 2.5 gives 3.
  if (!number || !std::isfinite(*number) || !(*number > 0)) return std::nullopt;
  return std::int64_t(std::llround(*number));
}

std::optional<std::int64_t> ElementReads::numberOfCharacters(const Element& element) {
  const auto count = given(accessibility_.characterCount(element));
  // Zero is a valid count, an empty text, and stays distinct from none.
  if (!count || *count < 0) return std::nullopt;
  return count;
}

std::optional<std::int64_t> ElementReads::indexAtPoint(const Element& element, Point topLeft) {
  const auto range = given(accessibility_.characterAtPoint(element, topLeft));
  // -1 is "not found"; no other negative offset means anything either.
  if (!range || range->location < 0) return std::nullopt;
  return range->location;
}

std::optional<std::string> ElementReads::textOfRange(const Element& element, TextRange range) {
  // A negative start or length is refused before the connection is asked; a zero length is let
  // through.
  if (range.location < 0 || range.length < 0) return std::nullopt;
  return given(accessibility_.textInRange(element, range));
}

std::optional<Rect> ElementReads::characterExtents(const Element& element, std::int64_t offset) {
  if (offset < 0) return std::nullopt;
  return given(accessibility_.characterExtents(element, offset));
}

std::optional<Rect> ElementReads::rangeExtents(const Element& element, TextRange range) {
  if (range.location < 0 || range.length < 0) return std::nullopt;
  return given(accessibility_.rangeExtents(element, range));
}

std::string ElementReads::toolkitName(const Element& element) {
  return given(accessibility_.toolkitName(element)).value_or(std::string());
}

// Takes two calls: the first gives the range of the line around the index, the second reads that
// range. A line told as start 40, length 12 is read as exactly those 12 characters. An empty line
// gives none, just as a failed call does.
std::optional<std::string> ElementReads::lineText(const Element& element, std::int64_t index) {
  const auto line = given(accessibility_.lineAtOffset(element, index));
  if (!line) return std::nullopt;
  auto found = textOfRange(element, *line);
  if (!found || found->empty()) return std::nullopt;
  return found;
}
