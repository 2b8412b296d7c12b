#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

// A picture in memory: 32-bit pixels 0xAARRGGBB, row after row, top row
// first, no padding between rows.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  Bitmap() = default;
  // A w by h picture filled with one colour (opaque black unless told).
  Bitmap(int w, int h, std::uint32_t fill = 0xff000000)
      : width(std::max(w, 0)),
        height(std::max(h, 0)),
        pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

  bool isEmpty() const { return width <= 0 || height <= 0; }
  std::uint32_t pixel(int x, int y) const { return pixels[index(x, y)]; }
  void setPixel(int x, int y, std::uint32_t argb) { pixels[index(x, y)] = argb; }

  // The part of the picture inside (x, y, w, h), cut to the picture's bounds.
  Bitmap cropped(int x, int y, int w, int h) const;
  // The picture stretched or shrunk to w by h pixels, each output pixel taking
  // the source pixel under its centre.
  Bitmap scaledTo(int w, int h) const;

  bool operator==(const Bitmap&) const = default;

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  }
};

}  // namespace platform
