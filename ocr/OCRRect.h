#pragma once

// A rectangle of doubles in picture pixels: origin at the picture's top-left
// corner, y growing downwards.

#include <algorithm>
#include <cmath>

namespace ocr {

struct OCRRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }

  bool operator==(const OCRRect&) const = default;
};

// The smallest rectangle holding both.
inline OCRRect unite(const OCRRect& a, const OCRRect& b) {
  const double left = std::min(a.minX(), b.minX());
  const double top = std::min(a.minY(), b.minY());
  const double right = std::max(a.maxX(), b.maxX());
  const double bottom = std::max(a.maxY(), b.maxY());
  return {left, top, right - left, bottom - top};
}

// The common part of both; an empty rectangle (width and height 0) when they
// do not meet.
inline OCRRect intersect(const OCRRect& a, const OCRRect& b) {
  const double left = std::max(a.minX(), b.minX());
  const double top = std::max(a.minY(), b.minY());
  const double right = std::min(a.maxX(), b.maxX());
  const double bottom = std::min(a.maxY(), b.maxY());
  if (!(right > left) || !(bottom > top)) return {};
  return {left, top, right - left, bottom - top};
}

// Grown outwards to whole pixels: origin rounded down, far edges rounded up.
inline OCRRect integral(const OCRRect& r) {
  const double left = std::floor(r.minX());
  const double top = std::floor(r.minY());
  return {left, top, std::ceil(r.maxX()) - left, std::ceil(r.maxY()) - top};
}

}  // namespace ocr
