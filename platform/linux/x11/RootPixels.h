#pragma once

#include <vector>

#include "platform/Geometry.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"

namespace platform::linux_qt {

// Converts between pixels of the X root window and points with the origin at
// the top left of the main display, y growing downwards (the accessibility
// interface's coordinates). Each display keeps its top-left corner where the
// X server puts it and divides its own pixels by its scale, as Qt lays screens
// out; the first display is the main one. Without displays, a pixel is a point.
class RootPixels {
 public:
  explicit RootPixels(std::vector<X11ScreenCaptureService::Display> displays) : displays_(std::move(displays)) {}

  Point toPoint(Point pixel) const;
  // The rectangle's corner converted, its size divided by that display's scale.
  Rect toPoints(const Rect& pixels) const;
  Point toPixel(Point topLeft) const;

 private:
  std::vector<X11ScreenCaptureService::Display> displays_;
};

}  // namespace platform::linux_qt
