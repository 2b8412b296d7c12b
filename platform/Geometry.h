#pragma once

#include <algorithm>
#include <optional>

namespace platform {

// Points and rectangles in points (not pixels). Which corner is the origin
// depends on where a value comes from: global screen positions have their
// origin at the bottom left of the main display, y growing upwards; a
// rectangle inside one display or panel may use its top left, y growing
// downwards. Each field and parameter says which one it holds.

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// An origin and a size. Operations treat a rectangle with a negative width or
// height as the same area with its origin moved to the smaller corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;

  // The same area with a non-negative width and height.
  Rect standardized() const {
    Rect r = *this;
    if (r.width < 0) {
      r.x += r.width;
      r.width = -r.width;
    }
    if (r.height < 0) {
      r.y += r.height;
      r.height = -r.height;
    }
    return r;
  }

  double minX() const { return std::min(x, x + width); }
  double maxX() const { return std::max(x, x + width); }
  double minY() const { return std::min(y, y + height); }
  double maxY() const { return std::max(y, y + height); }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point mid() const { return {midX(), midY()}; }

  bool isEmpty() const { return width == 0 || height == 0; }

  // Whether the point lies inside. The low edges belong to the rectangle, the
  // high edges do not, so two rectangles that share an edge never both hold
  // a point on it.
  bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }

  // The area both rectangles cover, or none when they are apart. Rectangles
  // that only touch give a rectangle of zero width or height.
  std::optional<Rect> intersection(const Rect& other) const {
    const double left = std::max(minX(), other.minX());
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::max(minY(), other.minY());
    const double top = std::min(maxY(), other.maxY());
    if (!(left <= right && bottom <= top)) return std::nullopt;
    return Rect{left, bottom, right - left, top - bottom};
  }
};

}  // namespace platform
