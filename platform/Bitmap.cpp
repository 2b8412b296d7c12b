#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace platform {

Bitmap Bitmap::cropped(int x, int y, int w, int h) const {
  const int left = std::clamp(x, 0, width);
  const int top = std::clamp(y, 0, height);
  const int right = std::clamp(x + std::max(w, 0), left, width);
  const int bottom = std::clamp(y + std::max(h, 0), top, height);
  if (right == left || bottom == top) return Bitmap();
  Bitmap out(right - left, bottom - top);
  for (int row = 0; row < out.height; ++row) {
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width),
                pixels.data() + index(left, top + row), static_cast<std::size_t>(out.width) * sizeof(std::uint32_t));
  }
  return out;
}

Bitmap Bitmap::scaledTo(int w, int h) const {
  if (w == width && h == height) return *this;
  Bitmap out(std::max(w, 0), std::max(h, 0));
  if (isEmpty() || out.isEmpty()) return out;
  for (int row = 0; row < out.height; ++row) {
    // Centre of the output pixel, in source pixels; 64-bit so large pictures
    // cannot overflow.
    const auto sy = static_cast<int>((2 * static_cast<std::int64_t>(row) + 1) * height / (2 * static_cast<std::int64_t>(h)));
    for (int col = 0; col < out.width; ++col) {
      const auto sx = static_cast<int>((2 * static_cast<std::int64_t>(col) + 1) * width / (2 * static_cast<std::int64_t>(w)));
      out.setPixel(col, row, pixel(sx, sy));
    }
  }
  return out;
}

}  // namespace platform
