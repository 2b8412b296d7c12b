#pragma once

// Scaling of RGBX pixels for the reading engine: a separable triangle filter
// that widens with the reduction factor, so that shrinking averages every
// source pixel instead of skipping some, and enlarging interpolates linearly.
// At the same size it copies the pixels unchanged.

#include <cstddef>
#include <cstdint>

namespace ocr {

// Pixels to read: `width` x `height` RGBX pixels, rows `bytesPerRow` apart.
struct OCRPixels {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
};

// Draws all of `source` scaled to drawWidth x drawHeight into the top-left
// corner of `target` (RGBX rows `targetBytesPerRow` apart). Writes red, green
// and blue and leaves the fourth byte alone. Does nothing when either the
// source or the drawn size is empty. May throw std::bad_alloc.
void drawScaled(const OCRPixels& source, std::uint8_t* target, std::size_t targetBytesPerRow,
                int drawWidth, int drawHeight);

}  // namespace ocr
