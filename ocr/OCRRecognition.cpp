// Recognition: crops around word boxes, their recogniser input, and the
// decoding of the recogniser's class scores.

#include "ocr/OCREngine.h"

#include <algorithm>
#include <cmath>

namespace ocr {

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
  const std::size_t plane = static_cast<std::size_t>(kRecognizerHeight) * width;
  for (int y = 0; y < kRecognizerHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = canvas + (static_cast<std::size_t>(y) * width + x) * 4;
      const bool flip = invert && x < drawnWidth;
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      // Planes blue, green, red; white is 1 and black -1.
      for (int c = 0; c < 3; ++c) {
        const int v = flip ? 255 - p[2 - c] : p[2 - c];
        out[static_cast<std::size_t>(c) * plane + at] = static_cast<float>(v) / 127.5f - 1.0f;
      }
    }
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
    int best = 0;
    for (int c = 1; c < classes; ++c) {
      if (s[c] > s[best]) best = c;
    }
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
  return OCRDecoded{cleanText(text), mean};
}

}  // namespace ocr
