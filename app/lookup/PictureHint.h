#pragma once

// Whether the picture under the point is worth reading, judged from the
// element there: an element much larger than the text it holds, or a large
// image under the point, suggests the picture; a text element with text of
// its own, or a secure field, does not.

#include <optional>

#include "app/lookup/ElementReads.h"
#include "app/lookup/ReaderBasics.h"

class PictureHintRule {
 public:
  using Element = platform::AXElement;
  using Hit = ReaderBasics::Hit;
  using PictureHint = ReaderBasics::PictureHint;

  explicit PictureHintRule(ElementReads& reads) : reads_(reads) {}

  // `found` is the hit read at the point, `ownHit` the same when it came from
  // the element's own texts.
  PictureHint hint(const Element& element, const std::optional<Hit>& found, const std::optional<Hit>& ownHit,
                   bool picturesAllowed, platform::Point topLeft);
  // Whether the element is, or holds under the point, an image at least
  // smallestImageSide on each side.
  bool imageUnder(const Element& element, platform::Point topLeft);

 private:
  // The longest of the element's own texts, in characters.
  std::size_t ownTextLength(const Element& element);

  ElementReads& reads_;
};
