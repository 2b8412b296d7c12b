#include "app/lookup/PictureHint.h"

#include <algorithm>
#include <deque>
#include <string>

#include "app/lookup/TextRules.h"
#include "unicode/Characters.h"

using platform::Point;
using Element = platform::AXElement;
using Hint = ReaderBasics::PictureHint;

namespace {

std::size_t characterCount(std::string_view text) { return unicode::Characters::fromUtf8(text).size(); }

bool bigEnough(double width, double height) {
  return width >= ReaderBasics::smallestImageSide && height >= ReaderBasics::smallestImageSide;
}

struct Queued {
  Element element;
  int depth = 0;
};

}  // namespace

bool PictureHintRule::imageUnder(const Element& element, Point topLeft) {
  if (reads_.role(element) == platform::Role::image) {
    const auto size = reads_.size(element);
    if (size && bigEnough(size->width, size->height)) return true;
  }
  std::deque<Queued> queue;
  for (Element& child : reads_.children(element)) queue.push_back({std::move(child), 1});
  for (int taken = 0; !queue.empty() && taken < ReaderBasics::imageVisits; ++taken) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    const auto frame = reads_.frame(next.element);
    if (!frame || !frame->contains(topLeft) || !reads_.isOnScreen(next.element)) continue;
    const platform::Role role = reads_.role(next.element);
    if (role == platform::Role::image && bigEnough(frame->width, frame->height)) return true;
    // Nothing inside a secure field is looked at, not even for pictures.
    if (role == ReaderBasics::secureTextField) continue;
    if (next.depth <= ReaderBasics::imageQueueDepth) {
      for (Element& child : reads_.children(next.element)) queue.push_back({std::move(child), next.depth + 1});
    }
  }
  return false;
}

std::size_t PictureHintRule::ownTextLength(const Element& element) {
  // Only the own text's length counts here; a long value's is taken from
  // the interface instead of reading it.
  std::size_t longest = 0;
  if (const auto count = longValue(reads_, element)) {
    longest = std::size_t(*count);
  } else if (const auto text = reads_.text(element)) {
    longest = characterCount(*text);
  }
  for (const auto& said : {reads_.name(element), reads_.description(element)}) {
    if (said) longest = std::max(longest, characterCount(*said));
  }
  return longest;
}

Hint PictureHintRule::hint(const Element& element, const std::optional<Hit>& found, const std::optional<Hit>& ownHit,
                           bool picturesAllowed, Point topLeft) {
  const platform::Role role = reads_.role(element);
  if (role == ReaderBasics::secureTextField) return Hint::none;

  const std::size_t ownLength = ownTextLength(element);
  const bool hasOwnText = ownLength > 0;

  // An element much larger than the text it holds is likely a picture.
  const bool hitFromElsewhere = found && !ownHit;
  if (!hitFromElsewhere && (hasOwnText || ownHit)) {
    if (const auto size = reads_.size(element)) {
      const std::size_t characters = ownHit ? characterCount(ownHit->text) : ownLength;
      const double area = size->width * size->height;
      if (std::min(size->width, size->height) >= ReaderBasics::pictureShorterSide &&
          static_cast<double>(std::max<std::size_t>(characters, 1)) * ReaderBasics::pictureAreaPerCharacter <= area) {
        if (!found) return Hint::fallback;
        return role == platform::Role::text ? Hint::none : Hint::first;
      }
    }
  }

  if (ReaderBasics::isTextRole(role) && (hasOwnText || found)) return Hint::none;
  if (picturesAllowed && imageUnder(element, topLeft)) return Hint::first;
  return found ? Hint::none : Hint::fallback;
}
