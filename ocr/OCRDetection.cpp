// Detection: from a picture to the detector's input, and from its text
// probability map to word boxes.

#include "ocr/OCREngine.h"
#include "ocr/OCRResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace ocr {

namespace {

// Per-channel normalisation of the detector's input: value × scale − offset,
// which is (value / 255 − mean) / deviation.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};
constexpr float kScale[3] = {0.017124753f, 0.017507002f, 0.017429193f};

int roundUpTo32(int value) { return (value + 31) / 32 * 32; }

}  // namespace

double OCREngine::detectionScale(double callerScale, std::optional<double> override) {
  if (override) return *override;
  // Small text is read larger: a picture of few pixels per point is drawn at
  // up to twice its size, one of many pixels per point at its own size.
  // A scale that is not a number counts as a small one.
  const double raw = callerScale > 0.5 ? std::max(2.0 / callerScale, 1.0) : 4.0;
  return std::min(raw, 2.0);
}

std::expected<OCRPreparedImage, OCREngineError> OCREngine::prepareImage(const OCRPicture& picture,
                                                                        double scale) {
  // A picture without pixels (either side empty) cannot be read.
  if (picture.width < 1 || picture.height < 1 || !picture.isWellFormed()) {
    return std::unexpected(OCREngineError::unreadablePicture);
  }
  const int longer = std::max(picture.width, picture.height);

  const double factor = scale * longer > kLongestDetectorSide
                            ? static_cast<double>(kLongestDetectorSide) / longer
                            : scale;
  if (!std::isfinite(factor)) return std::unexpected(OCREngineError::unreadablePicture);
  // Truncation towards zero; the factor never makes a side longer than 1280.
  const auto drawn = [factor](int side) {
    const double length = std::trunc(factor * side);
    return length >= 1 ? static_cast<int>(std::min(length, double{kLongestDetectorSide})) : 1;
  };

  OCRPreparedImage prepared;
  prepared.factor = factor;
  prepared.drawnWidth = drawn(picture.width);
  prepared.drawnHeight = drawn(picture.height);
  prepared.width = roundUpTo32(prepared.drawnWidth);
  prepared.height = roundUpTo32(prepared.drawnHeight);

  try {
    const std::size_t pixels = static_cast<std::size_t>(prepared.width) * prepared.height;
    const std::size_t bytesPerRow = static_cast<std::size_t>(prepared.width) * 4;
    // Black wherever the picture is not drawn.
    std::vector<std::uint8_t> bitmap(pixels * 4, 0);
    drawScaled(OCRPixels{picture.pixels.data(), picture.width, picture.height, picture.bytesPerRow},
               bitmap.data(), bytesPerRow, prepared.drawnWidth, prepared.drawnHeight);

    prepared.values.resize(3 * pixels);
    for (int channel = 0; channel < 3; ++channel) {
      const float scaleC = kScale[channel];
      const float offset = kMean[channel] / kDeviation[channel];
      float* plane = prepared.values.data() + static_cast<std::size_t>(channel) * pixels;
      for (std::size_t i = 0; i < pixels; ++i) {
        plane[i] = static_cast<float>(bitmap[4 * i + static_cast<std::size_t>(channel)]) * scaleC -
                   offset;
      }
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(OCREngineError::unreadablePicture);
  }
  return prepared;
}

std::vector<OCRRegion> OCREngine::textRegions(std::span<const float> map, int columns, int width,
                                              int height, float threshold) {
  std::vector<OCRRegion> regions;
  if (width < 1 || height < 1) return regions;

  // One byte per pixel: 1 while it is text not yet taken into a region.
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> text(w * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const float* row = map.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns);
    for (int x = 0; x < width; ++x) text[static_cast<std::size_t>(y) * w + x] = row[x] > threshold;
  }

  std::vector<std::uint32_t> stack;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t start = static_cast<std::size_t>(y) * w + x;
      if (!text[start]) continue;
      OCRRegion region{0, x, x, y, y};
      text[start] = 0;
      stack.assign(1, static_cast<std::uint32_t>(start));
      while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        const int px = static_cast<int>(index % w);
        const int py = static_cast<int>(index / w);
        ++region.count;
        region.minX = std::min(region.minX, px);
        region.maxX = std::max(region.maxX, px);
        region.minY = std::min(region.minY, py);
        region.maxY = std::max(region.maxY, py);
        for (int dy = -1; dy <= 1; ++dy) {
          const int ny = py + dy;
          if (ny < 0 || ny >= height) continue;
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx;
            if (nx < 0 || nx >= width) continue;
            const std::size_t next = static_cast<std::size_t>(ny) * w + nx;
            if (!text[next]) continue;
            text[next] = 0;
            stack.push_back(static_cast<std::uint32_t>(next));
          }
        }
      }
      if (region.count >= 3) regions.push_back(region);
    }
  }
  return regions;
}

std::optional<OCRRect> OCREngine::wordBox(const OCRRegion& region, float unclipRatio,
                                          double factor, int pictureWidth, int pictureHeight) {
  const int w = region.maxX - region.minX + 1;
  const int h = region.maxY - region.minY + 1;
  // Grow by area over perimeter: the pixel count stands for the area.
  const float grownArea = unclipRatio * static_cast<float>(region.count);
  const double d = grownArea / (2.0 * (w + h));
  const OCRRect grown{region.minX - d, region.minY - d, w + 2 * d, h + 2 * d};
  if (!(grown.width >= 6) || !(grown.height >= 6)) return std::nullopt;

  const OCRRect inPicture{grown.x / factor, grown.y / factor, grown.width / factor,
                          grown.height / factor};
  const OCRRect clipped =
      intersect(integral(inPicture), OCRRect{0, 0, double(pictureWidth), double(pictureHeight)});
  if (!(clipped.width >= 2) || !(clipped.height >= 2)) return std::nullopt;
  return clipped;
}

std::vector<OCRRect> OCREngine::mergeBoxes(std::vector<OCRRect> boxes) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const OCRRect& a, const OCRRect& b) { return a.minX() < b.minX(); });
  const auto joins = [](const OCRRect& a, const OCRRect& b) {
    const double smaller = std::min(a.height, b.height);
    const double overlap = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    const double gap = std::max(a.minX(), b.minX()) - std::min(a.maxX(), b.maxX());
    return overlap >= 0.6 * smaller && gap <= 0.08 * smaller;
  };

  std::vector<OCRRect> merged;
  std::size_t next = 0;  // boxes before `next` are taken; `boxes` keeps the rest in order
  while (next < boxes.size()) {
    OCRRect current = boxes[next++];
    bool grew = true;
    while (grew) {
      grew = false;
      for (std::size_t i = next; i < boxes.size(); ++i) {
        if (!joins(current, boxes[i])) continue;
        current = unite(current, boxes[i]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
        grew = true;
        break;
      }
    }
    merged.push_back(current);
  }
  return merged;
}

}  // namespace ocr
