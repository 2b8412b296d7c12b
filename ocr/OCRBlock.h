#pragma once

// The block of text under a point of a picture, and the point itself.

#include "ocr/OCRRect.h"
#include "ocr/OCRWord.h"

#include <string>
#include <vector>

namespace ocr {

// A point in picture pixels, origin at the picture's top-left corner.
struct OCRPoint {
  double x = 0;
  double y = 0;

  bool operator==(const OCRPoint&) const = default;
};

// Which edges of a picture cut through what lies beyond them: a capture's
// edges inside the screen do, the screen's own edges do not. A word touching
// a cut edge may be only part of a word.
struct OCREdges {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;

  bool operator==(const OCREdges&) const = default;
};

struct OCRBlock {
  std::string text;            // the block's lines joined into one text
  OCRRect box;                 // the union of its words' boxes, picture pixels
  std::vector<OCRWord> words;  // row by row from the top, each row in its row's order

  bool operator==(const OCRBlock&) const = default;
};

}  // namespace ocr
