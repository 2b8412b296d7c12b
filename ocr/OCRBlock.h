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

struct OCRBlock {
  std::string text;            // the block's lines joined into one text
  OCRRect box;                 // the union of its words' boxes, picture pixels
  std::vector<OCRWord> words;  // row by row from the top, each row in its row's order

  bool operator==(const OCRBlock&) const = default;
};

}  // namespace ocr
