// Recognition: crops around word boxes, their recogniser input, and the
// decoding of the recogniser's class scores.

#include "ocr/OCREngine.h"
#include "ocr/OCRLogicalOrder.h"
#include "ocr/OCRVectors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace ocr {

namespace {

using vec::Float4;
using vec::Int4;

Float4 load(const float* at) {
  Float4 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// The class with the highest score, the lowest index winning a tie: the
// answer of `if (s[c] > s[best]) best = c` over every class. A recogniser has
// thousands of classes per step, so sixteen are compared at a time, each of
// sixteen lanes keeping the best it has seen and where. A score that is not a
// number never wins a comparison, in the lanes as in the plain loop.
int bestClass(const float* s, int classes) {
  constexpr int kLanes = 16;
  float top = s[0];
  int best = 0;
  int c = 1;
  if (classes > kLanes && !std::isnan(top)) {
    Float4 value[4];
    Int4 index[4];
    for (int g = 0; g < 4; ++g) {
      value[g] = Float4{top, top, top, top};
      index[g] = Int4{0, 0, 0, 0};
    }
    for (; c + kLanes <= classes; c += kLanes) {
      for (int g = 0; g < 4; ++g) {
        const int at = c + 4 * g;
        const Float4 x = load(s + at);
        const Int4 better = x > value[g];
        value[g] = better ? x : value[g];
        index[g] = better ? Int4{at, at + 1, at + 2, at + 3} : index[g];
      }
    }
    // Every lane holds the first place of its own maximum, or 0 when nothing
    // beat s[0]; the overall answer is the first place of the largest.
    for (int g = 0; g < 4; ++g) {
      for (int lane = 0; lane < 4; ++lane) top = std::max(top, value[g][lane]);
    }
    best = INT_MAX;
    for (int g = 0; g < 4; ++g) {
      for (int lane = 0; lane < 4; ++lane) {
        if (value[g][lane] == top) best = std::min(best, index[g][lane]);
      }
    }
  }
  for (; c < classes; ++c) {
    if (s[c] > top) {
      top = s[c];
      best = c;
    }
  }
  return best;
}

}  // namespace

std::vector<OCRRect> OCREngine::cropRects(std::span<const OCRRect> boxes, double sideways,
                                          double vertical, const OCRRect& bounds) {
  std::vector<OCRRect> crops;
  crops.reserve(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const OCRRect& box = boxes[i];
    const double h = box.height;
    double left = sideways * h;
    double right = sideways * h;
    // Never reach into a neighbour on the same line.
    for (std::size_t j = 0; j < boxes.size(); ++j) {
      if (j == i) continue;
      const OCRRect& other = boxes[j];
      const double overlap = std::min(box.maxY(), other.maxY()) - std::max(box.minY(), other.minY());
      if (!(overlap >= 0.5 * std::min(h, other.height))) continue;
      double& margin = other.midX() < box.midX() ? left : right;
      const double gap =
          other.midX() < box.midX() ? box.minX() - other.maxX() : other.minX() - box.maxX();
      if (gap >= 0) {
        margin = std::min(margin, gap);
      } else {
        margin = 0;
      }
    }
    const OCRRect crop{box.minX() - left, box.minY() - vertical * h, left + box.width + right,
                       h + 2 * vertical * h};
    crops.push_back(intersect(integral(crop), bounds));
  }
  return crops;
}

int OCREngine::scaledWidth(const OCRRect& crop) {
  // std::round takes halves away from zero.
  return static_cast<int>(std::round(crop.width * kRecognizerHeight / std::max(crop.height, 1.0)));
}

int OCREngine::bucketWidth(int scaledWidth) {
  const int roundedUp = (std::max(scaledWidth, 0) + 15) / 16 * 16;
  return std::min(std::max(roundedUp, 32), 1280);
}

std::map<int, std::vector<std::size_t>> OCREngine::widthGroups(std::span<const OCRRect> crops) {
  std::map<int, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    if (!(crops[i].width >= 2) || !(crops[i].height >= 2)) continue;
    groups[bucketWidth(scaledWidth(crops[i]))].push_back(i);
  }
  return groups;
}

float OCREngine::borderLuminance(const std::uint8_t* canvas, std::size_t stride, int drawnWidth,
                                 int height) {
  if (drawnWidth <= 0 || height <= 0) return 1.0f;
  const auto luminance = [canvas, stride](int x, int y) -> std::uint64_t {
    const std::uint8_t* p = canvas + (static_cast<std::size_t>(y) * stride + x) * 4;
    return (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
  };
  std::uint64_t sum = 0;
  for (int x = 0; x < drawnWidth; ++x) sum += luminance(x, 0) + luminance(x, height - 1);
  for (int y = 0; y < height; ++y) sum += luminance(0, y) + luminance(drawnWidth - 1, y);
  const float samples = static_cast<float>(2 * (drawnWidth + height));
  return static_cast<float>(sum) / samples / 255.0f;
}

void OCREngine::cropValues(const std::uint8_t* canvas, int width, int drawnWidth, bool invert,
                           float* out) {
  const auto columns = static_cast<std::size_t>(width);
  const std::size_t plane = static_cast<std::size_t>(kRecognizerHeight) * columns;
  // Channel values v as v / 127.5 − 1, white 1 and black −1; inverted ones
  // as 255 − v first, which is exact in float.
  const auto value = [](auto v) { return v / 127.5f - 1.0f; };
  const std::size_t flipped = invert ? static_cast<std::size_t>(std::max(drawnWidth, 0)) : 0;
  for (int y = 0; y < kRecognizerHeight; ++y) {
    const std::uint8_t* row = canvas + static_cast<std::size_t>(y) * columns * 4;
    // Planes blue, green, red.
    float* blue = out + static_cast<std::size_t>(y) * columns;
    float* green = blue + plane;
    float* red = green + plane;
    const auto one = [&](std::size_t x) {
      const std::uint8_t* p = row + 4 * x;
      const bool flip = x < flipped;
      red[x] = value(flip ? 255.0f - p[0] : p[0]);
      green[x] = value(flip ? 255.0f - p[1] : p[1]);
      blue[x] = value(flip ? 255.0f - p[2] : p[2]);
    };
    std::size_t x = 0;
    for (; x + 4 <= columns; x += 4) {
      if (x < flipped && x + 4 > flipped) {
        for (std::size_t i = x; i < x + 4; ++i) one(i);
        continue;
      }
      vec::Float4 p[4];
      vec::widen(row + 4 * x, p);
      const vec::Float4 full = {255, 255, 255, 255};
      for (auto& pixel : p) pixel = value(x < flipped ? full - pixel : pixel);
      vec::transpose(p[0], p[1], p[2], p[3]);
      std::memcpy(red + x, &p[0], sizeof p[0]);
      std::memcpy(green + x, &p[1], sizeof p[1]);
      std::memcpy(blue + x, &p[2], sizeof p[2]);
    }
    for (; x < columns; ++x) one(x);
  }
}

OCRDecoded OCREngine::decode(std::span<const float> scores, int steps, int classes,
                             const std::vector<std::string>& vocabulary,
                             float minimumConfidence) {
  if (steps <= 0 || classes <= 0) return {};
  const auto step = [&](int t) {
    return scores.subspan(static_cast<std::size_t>(t) * classes, static_cast<std::size_t>(classes));
  };

  // Only the first step decides whether the scores are probabilities.
  const auto first = step(0);
  float smallest = first[0];
  float sum = 0;
  for (float s : first) {
    smallest = std::min(smallest, s);
    sum += s;
  }
  const bool probabilities = smallest >= 0 && std::abs(sum - 1.0f) < 0.05f;

  std::string text;
  float total = 0;
  int emitted = 0;
  int previous = -1;
  for (int t = 0; t < steps; ++t) {
    const auto s = step(t);
    const int best = bestClass(s.data(), classes);
    if (best != 0 && best != previous && static_cast<std::size_t>(best) < vocabulary.size()) {
      text += vocabulary[static_cast<std::size_t>(best)];
      if (probabilities) {
        total += s[best];
      } else {
        float partition = 0;
        for (float v : s) partition += std::exp(v - s[best]);
        total += 1.0f / partition;
      }
      ++emitted;
    }
    previous = best;
  }

  if (emitted == 0) return {};
  const float mean = total / static_cast<float>(emitted);
  if (!(mean >= minimumConfidence)) return {};
  return OCRDecoded{LogicalOrder::ofCrop(cleanText(text)), mean};
}

}  // namespace ocr
