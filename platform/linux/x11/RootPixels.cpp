/*
 * Finds the display a position lies on, then scales the distance from that display's corner,
 * dividing to get points and multiplying to get pixels. Both directions pass through Qt's layout,
 * whose origin need not be the main display's corner. That corner is therefore subtracted last in
 * toPoint and added first in toPixel.
 */
#include "platform/linux/x11/RootPixels.h"

namespace platform::linux_qt {
namespace {

using Display = X11ScreenCaptureService::Display;

// The display holding a root pixel, else the main one.
const Display& displayAtPixel(const std::vector<Display>& displays, Point pixel) {
  for (const Display& d : displays) {
    if (Rect{double(d.x), double(d.y), double(d.width), double(d.height)}.contains(pixel)) return d;
  }
  // The list must not be empty here; the public methods check that first.
  return displays.front();
}

// The display holding a point of Qt's layout (corner in pixels, size in points).
const Display& displayAtLayoutPoint(const std::vector<Display>& displays, Point p) {
  for (const Display& d : displays) {
    const double scale = d.scale > 0 ? d.scale : 1;
    if (Rect{double(d.x), double(d.y), d.width / scale, d.height / scale}.contains(p)) return d;
  }
  return displays.front();
}

double scaleOf(const Display& d) { return d.scale > 0 ? d.scale : 1; }

}  // namespace

Point RootPixels::toPoint(Point pixel) const {
  if (displays_.empty()) return pixel;
  const Display& d = displayAtPixel(displays_, pixel);
  const Display& main = displays_.front();
  // With a display corner at x 3840, scale 2 and the main display at 0, pixel 3940 becomes 3840 +
  // 100 / 2 = 3890.
  return {d.x + (pixel.x - d.x) / scaleOf(d) - main.x, d.y + (pixel.y - d.y) / scaleOf(d) - main.y};
}

Rect RootPixels::toPoints(const Rect& pixels) const {
  const Rect r = pixels.standardized();
  const Point corner = toPoint({r.x, r.y});
  // The corner's display sets the scale even if the rectangle reaches onto another.
  const double scale = displays_.empty() ? 1 : scaleOf(displayAtPixel(displays_, {r.x, r.y}));
  return {corner.x, corner.y, r.width / scale, r.height / scale};
}

Point RootPixels::toPixel(Point topLeft) const {
  if (displays_.empty()) return topLeft;
  const Display& main = displays_.front();
  const Point layout{topLeft.x + main.x, topLeft.y + main.y};
  const Display& d = displayAtLayoutPoint(displays_, layout);
  return {d.x + (layout.x - d.x) * scaleOf(d), d.y + (layout.y - d.y) * scaleOf(d)};
}

}  // namespace platform::linux_qt
