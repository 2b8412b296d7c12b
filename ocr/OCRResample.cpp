#include "ocr/OCRResample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ocr {

namespace {

// The source pixels that make up one target pixel along one axis, with their
// weights (summing to 1).
struct Taps {
  int first = 0;
  int count = 0;
  std::size_t offset = 0;  // into the shared weight list
};

struct Axis {
  std::vector<Taps> taps;
  std::vector<float> weights;
};

Axis makeAxis(int sourceSize, int targetSize) {
  Axis axis;
  axis.taps.resize(static_cast<std::size_t>(targetSize));
  const double scale = static_cast<double>(sourceSize) / targetSize;
  const double radius = std::max(1.0, scale);
  std::vector<double> raw;
  for (int i = 0; i < targetSize; ++i) {
    // Centre of target pixel i, in source pixel coordinates.
    const double centre = (i + 0.5) * scale - 0.5;
    int first = static_cast<int>(std::ceil(centre - radius));
    int last = static_cast<int>(std::floor(centre + radius));
    first = std::max(first, 0);
    last = std::min(last, sourceSize - 1);
    raw.clear();
    double total = 0;
    for (int j = first; j <= last; ++j) {
      const double w = std::max(0.0, 1.0 - std::abs(j - centre) / radius);
      raw.push_back(w);
      total += w;
    }
    if (total <= 0) {
      // Only possible at the very edge: take the nearest pixel.
      const int nearest = std::clamp(static_cast<int>(std::lround(centre)), 0, sourceSize - 1);
      first = nearest;
      raw.assign(1, 1.0);
      total = 1;
    }
    Taps& t = axis.taps[static_cast<std::size_t>(i)];
    t.first = first;
    t.count = static_cast<int>(raw.size());
    t.offset = axis.weights.size();
    for (double w : raw) axis.weights.push_back(static_cast<float>(w / total));
  }
  return axis;
}

std::uint8_t toByte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

void drawScaled(const OCRPixels& source, std::uint8_t* target, std::size_t targetBytesPerRow,
                int drawWidth, int drawHeight) {
  if (source.width < 1 || source.height < 1 || drawWidth < 1 || drawHeight < 1) return;

  const Axis across = makeAxis(source.width, drawWidth);
  const Axis down = makeAxis(source.height, drawHeight);

  // First pass: every source row scaled across, three channels as floats.
  const std::size_t rowFloats = static_cast<std::size_t>(drawWidth) * 3;
  std::vector<float> rows(rowFloats * static_cast<std::size_t>(source.height));
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.data + static_cast<std::size_t>(y) * source.bytesPerRow;
    float* out = rows.data() + static_cast<std::size_t>(y) * rowFloats;
    for (int x = 0; x < drawWidth; ++x) {
      const Taps& t = across.taps[static_cast<std::size_t>(x)];
      const float* w = across.weights.data() + t.offset;
      float r = 0, g = 0, b = 0;
      const std::uint8_t* p = in + static_cast<std::size_t>(t.first) * 4;
      for (int k = 0; k < t.count; ++k, p += 4) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
      }
      out[3 * x] = r;
      out[3 * x + 1] = g;
      out[3 * x + 2] = b;
    }
  }

  // Second pass: down the rows, into the target.
  std::vector<float> sum(rowFloats);
  for (int y = 0; y < drawHeight; ++y) {
    const Taps& t = down.taps[static_cast<std::size_t>(y)];
    const float* w = down.weights.data() + t.offset;
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int k = 0; k < t.count; ++k) {
      const float* in = rows.data() + static_cast<std::size_t>(t.first + k) * rowFloats;
      for (std::size_t i = 0; i < rowFloats; ++i) sum[i] += w[k] * in[i];
    }
    std::uint8_t* out = target + static_cast<std::size_t>(y) * targetBytesPerRow;
    for (int x = 0; x < drawWidth; ++x) {
      out[4 * x] = toByte(sum[3 * x]);
      out[4 * x + 1] = toByte(sum[3 * x + 1]);
      out[4 * x + 2] = toByte(sum[3 * x + 2]);
    }
  }
}

}  // namespace ocr
