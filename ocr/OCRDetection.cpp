// Detection: from a picture to the detector's input, and from its text
// probability map to word boxes.

#include "ocr/OCREngine.h"
#include "ocr/OCREngineDetail.h"
#include "ocr/OCRResample.h"
#include "ocr/OCRVectors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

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

std::expected<detail::DetectorLayout, OCREngineError> detail::detectorLayout(
    const OCRPicture& picture, double scale) {
  // A picture without pixels (either side empty) cannot be read.
  if (picture.width < 1 || picture.height < 1 || !picture.isWellFormed()) {
    return std::unexpected(OCREngineError::unreadablePicture);
  }
  const int longer = std::max(picture.width, picture.height);
  constexpr int kLongest = OCREngine::kLongestDetectorSide;

  const double factor =
      scale * longer > kLongest ? static_cast<double>(kLongest) / longer : scale;
  if (!std::isfinite(factor)) return std::unexpected(OCREngineError::unreadablePicture);
  // Truncation towards zero; the factor never makes a side longer than 1280.
  const auto drawn = [factor](int side) {
    const double length = std::trunc(factor * side);
    return length >= 1 ? static_cast<int>(std::min(length, double{kLongest})) : 1;
  };

  DetectorLayout layout;
  layout.factor = factor;
  layout.drawnWidth = drawn(picture.width);
  layout.drawnHeight = drawn(picture.height);
  layout.width = roundUpTo32(layout.drawnWidth);
  layout.height = roundUpTo32(layout.drawnHeight);
  return layout;
}

void detail::writeDetectorInput(const OCRPicture& picture, const DetectorLayout& layout,
                                float* values, int threads) {
  using vec::Float4;
  // Each channel's value as byte × scale − offset, four pixels at a time.
  const Float4 scale = {kScale[0], kScale[1], kScale[2], 0};
  const Float4 offset = {kMean[0] / kDeviation[0], kMean[1] / kDeviation[1],
                         kMean[2] / kDeviation[2], 0};
  const Float4 black = -offset;

  const auto width = static_cast<std::size_t>(layout.width);
  const auto drawnWidth = static_cast<std::size_t>(layout.drawnWidth);
  const std::size_t pixels = width * static_cast<std::size_t>(layout.height);
  const OCRPixels source{picture.pixels.data(), picture.width, picture.height,
                         picture.bytesPerRow};

  // Rows `top` to `bottom` (not included). A scaled row depends on the
  // source alone, so bands of rows can be made apart, each scaling its own.
  const auto band = [&](int top, int bottom) {
    std::optional<OCRScaledRows> rows;
    if (top < layout.drawnHeight) rows.emplace(source, layout.drawnWidth, layout.drawnHeight);
    for (int y = top; y < bottom; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * width;
      float* red = values + at;
      float* green = red + pixels;
      float* blue = green + pixels;
      std::size_t x = 0;
      if (y < layout.drawnHeight) {
        const std::uint8_t* row = rows->row(y);
        for (; x + 4 <= drawnWidth; x += 4) {
          Float4 p[4];
          vec::widen(row + 4 * x, p);
          for (auto& pixel : p) pixel = pixel * scale - offset;
          vec::transpose(p[0], p[1], p[2], p[3]);
          std::memcpy(red + x, &p[0], sizeof p[0]);
          std::memcpy(green + x, &p[1], sizeof p[1]);
          std::memcpy(blue + x, &p[2], sizeof p[2]);
        }
        for (; x < drawnWidth; ++x) {
          const std::uint8_t* pixel = row + 4 * x;
          red[x] = static_cast<float>(pixel[0]) * scale[0] - offset[0];
          green[x] = static_cast<float>(pixel[1]) * scale[1] - offset[1];
          blue[x] = static_cast<float>(pixel[2]) * scale[2] - offset[2];
        }
      }
      // Black right of and below the drawn picture.
      std::fill(red + x, red + width, black[0]);
      std::fill(green + x, green + width, black[1]);
      std::fill(blue + x, blue + width, black[2]);
    }
  };

  // Bands of 32 rows or more, a few per thread, so that a thread the
  // system holds back keeps little waiting; a band costs a few rows more
  // than its own.
  constexpr int kLeastBand = 32;
  const int bands = std::clamp(layout.height / kLeastBand, 1, 4 * std::max(threads, 1));
  if (bands == 1 || threads <= 1) {
    band(0, layout.height);
    return;
  }
  std::atomic<bool> outOfMemory{false};
  forEachAtOnce(static_cast<std::size_t>(bands), threads, [&](std::size_t b) {
    const auto edge = [&](std::size_t i) {
      return static_cast<int>(static_cast<std::int64_t>(layout.height) *
                              static_cast<std::int64_t>(i) / bands);
    };
    try {
      band(edge(b), edge(b + 1));
      return true;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      return false;
    }
  });
  if (outOfMemory) throw std::bad_alloc();
}

std::expected<OCRPreparedImage, OCREngineError> OCREngine::prepareImage(const OCRPicture& picture,
                                                                        double scale) {
  const auto layout = detail::detectorLayout(picture, scale);
  if (!layout) return std::unexpected(layout.error());
  OCRPreparedImage prepared;
  prepared.width = layout->width;
  prepared.height = layout->height;
  prepared.drawnWidth = layout->drawnWidth;
  prepared.drawnHeight = layout->drawnHeight;
  prepared.factor = layout->factor;
  try {
    prepared.values.resize(layout->valueCount());
    detail::writeDetectorInput(picture, *layout, prepared.values.data());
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

namespace {

// Whether two boxes lie on one line and nearly touch.
bool joins(const OCRRect& a, const OCRRect& b) {
  const double smaller = std::min(a.height, b.height);
  const double overlap = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  const double gap = std::max(a.minX(), b.minX()) - std::min(a.maxX(), b.maxX());
  return overlap >= 0.6 * smaller && gap <= 0.08 * smaller;
}

void sortByLeftEdge(std::vector<OCRRect>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const OCRRect& a, const OCRRect& b) { return a.minX() < b.minX(); });
}

// The boxes sorted by left edge, each on the horizontal bands of the picture
// it covers, so that a box finds the boxes it may join among those of its own
// bands instead of among all of them.
class BandIndex {
 public:
  // `boxes` sorted by left edge, every coordinate finite, no height negative.
  explicit BandIndex(const std::vector<OCRRect>& boxes) : boxes_(boxes), taken_(boxes.size()) {
    double top = boxes.front().minY();
    double bottom = boxes.front().maxY();
    std::vector<double> heights;
    heights.reserve(boxes.size());
    for (const auto& box : boxes) {
      top = std::min(top, box.minY());
      bottom = std::max(bottom, box.maxY());
      heights.push_back(box.height);
    }
    // Bands about a line high, and never many more bands than boxes.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double limit = 4.0 * static_cast<double>(boxes.size()) + 64;
    top_ = top;
    bandHeight_ = std::max({heights[heights.size() / 2], (bottom - top) / limit, 1e-9});
    lastBand_ = static_cast<int>(std::min(std::floor((bottom - top) / bandHeight_), limit));
    bands_.resize(static_cast<std::size_t>(lastBand_) + 1);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (int b = band(boxes[i].minY()); b <= band(boxes[i].maxY()); ++b) {
        bands_[static_cast<std::size_t>(b)].members.push_back(i);
      }
    }
  }

  bool taken(std::size_t i) const { return taken_[i]; }
  void take(std::size_t i) { taken_[i] = true; }

  // The first box in left-edge order, not yet taken, that `current` joins;
  // none when there is none. A joining box shares a band with `current`
  // (their vertical ranges meet) and its left edge lies at most 0.08 of the
  // height of `current` right of its right edge: a band's members, in
  // left-edge order, are read only up to there.
  std::optional<std::size_t> firstJoining(const OCRRect& current) {
    const double reach = 0.08 * current.height;
    std::optional<std::size_t> found;
    for (int b = band(current.minY()); b <= band(current.maxY()); ++b) {
      Band& band = bands_[static_cast<std::size_t>(b)];
      while (band.start < band.members.size() && taken_[band.members[band.start]]) ++band.start;
      for (std::size_t m = band.start; m < band.members.size(); ++m) {
        const std::size_t i = band.members[m];
        if (found && i >= *found) break;
        if (boxes_[i].minX() - current.maxX() > reach) break;
        if (!taken_[i] && joins(current, boxes_[i])) {
          found = i;
          break;
        }
      }
    }
    return found;
  }

 private:
  struct Band {
    std::vector<std::size_t> members;  // in left-edge order
    std::size_t start = 0;             // members before it are all taken
  };

  // Monotonic in y, so boxes whose vertical ranges meet share a band.
  int band(double y) const {
    const double at = std::floor((y - top_) / bandHeight_);
    return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(lastBand_)));
  }

  const std::vector<OCRRect>& boxes_;
  std::vector<bool> taken_;
  std::vector<Band> bands_;
  double top_ = 0;
  double bandHeight_ = 1;
  int lastBand_ = 0;
};

}  // namespace

std::vector<OCRRect> OCREngine::withoutCutWords(std::vector<OCRRect> boxes, OCREdges cut,
                                                int width, int height) {
  // A box is clipped to the picture, so a word running past an edge ends
  // on it; but the detector marks the sliced strokes of a word cut across
  // weakly, and its box may stop a few pixels short of the edge. A third of
  // the box's height takes those in too.
  std::erase_if(boxes, [&](const OCRRect& box) {
    const double room = std::max(2.0, box.height / 3);
    return (cut.left && box.minX() < room) || (cut.top && box.minY() < room) ||
           (cut.right && box.maxX() > width - room) ||
           (cut.bottom && box.maxY() > height - room);
  });
  return boxes;
}

OCRRect OCREngine::nearArea(OCRPoint point, double scale, int width, int height) {
  constexpr double kHalfWidth = 128;  // screen points
  constexpr double kHalfHeight = 48;
  const double perPoint = std::isfinite(scale) && scale > 0 ? scale : 1;
  const OCRRect around{point.x - kHalfWidth * perPoint, point.y - kHalfHeight * perPoint,
                       2 * kHalfWidth * perPoint, 2 * kHalfHeight * perPoint};
  return intersect(integral(around), OCRRect{0, 0, double(width), double(height)});
}

bool OCREngine::mayHoldText(const OCRPicture& picture, OCRPoint point, double scale) {
  if (!picture.isWellFormed() || picture.width < 1 || picture.height < 1) return false;
  const OCRRect area = nearArea(point, scale, picture.width, picture.height);
  return area.width >= 1 && area.height >= 1 && hasSharpContrast(picture, area);
}

bool OCREngine::hasSharpContrast(const OCRPicture& picture, const OCRRect& area) {
  // Drawn text, even 10 pixels high and antialiased, puts dozens of such
  // steps into any area that holds a word; grain in a photograph or the
  // dithering of a gradient makes at most a few.
  constexpr int kStep = 32;
  constexpr int kEnough = 8;
  if (!picture.isWellFormed()) return false;
  const OCRRect inside = intersect(
      integral(area), OCRRect{0, 0, double(picture.width), double(picture.height)});
  const int left = static_cast<int>(inside.minX());
  const int top = static_cast<int>(inside.minY());
  const int right = static_cast<int>(inside.maxX());
  const int bottom = static_cast<int>(inside.maxY());
  const auto luminance = [](const std::uint8_t* p) {
    return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
  };
  int steps = 0;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = picture.pixel(0, y);
    const std::uint8_t* below = y + 1 < bottom ? picture.pixel(0, y + 1) : nullptr;
    for (int x = left; x < right; ++x) {
      const int here = luminance(row + 4 * x);
      const bool across = x + 1 < right && std::abs(luminance(row + 4 * (x + 1)) - here) >= kStep;
      const bool down = below && std::abs(luminance(below + 4 * x) - here) >= kStep;
      if ((across || down) && ++steps >= kEnough) return true;
    }
  }
  return false;
}

std::vector<OCRRect> detail::mergeBoxesByScan(std::vector<OCRRect> boxes) {
  sortByLeftEdge(boxes);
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

std::vector<OCRRect> OCREngine::mergeBoxes(std::vector<OCRRect> boxes) {
  // The bands rely on ordered, finite coordinates and heights of 0 or more,
  // which detection always gives; anything else is merged by the plain scan.
  const bool banded = std::all_of(boxes.begin(), boxes.end(), [](const OCRRect& box) {
    return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
           std::isfinite(box.height) && box.height >= 0 && std::isfinite(box.maxX()) &&
           std::isfinite(box.maxY());
  });
  if (boxes.empty() || !banded) return detail::mergeBoxesByScan(std::move(boxes));

  sortByLeftEdge(boxes);
  BandIndex index(boxes);
  std::vector<OCRRect> merged;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (index.taken(i)) continue;
    index.take(i);
    OCRRect current = boxes[i];
    // After each union the search starts again from the first box left.
    while (const auto other = index.firstJoining(current)) {
      current = unite(current, boxes[*other]);
      index.take(*other);
    }
    merged.push_back(current);
  }
  return merged;
}

}  // namespace ocr
