#pragma once

// One recognised word: where it stands in the picture and what it says.

#include "ocr/OCRRect.h"

#include <string>

namespace ocr {

struct OCRWord {
  OCRRect box;           // picture pixels, top-left origin
  std::string text;      // UTF-8; empty when the word was not read or was rejected
  float confidence = 0;  // mean probability of the word's characters

  bool operator==(const OCRWord&) const = default;
};

}  // namespace ocr
