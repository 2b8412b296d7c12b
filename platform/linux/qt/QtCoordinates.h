#pragma once

#include <QPointF>
#include <QRectF>

#include "platform/Geometry.h"

namespace platform::linux_qt {

// Qt places windows and screens with the origin at the top left of the
// virtual desktop, y growing downwards. The rest of the application works in
// global points with the origin at the bottom left of the main display, y
// growing upwards. These convert between the two; `mainScreen` is the main
// display's geometry in Qt's coordinates.

inline Point toGlobal(QPointF p, const QRectF& mainScreen) {
  return {p.x() - mainScreen.left(), mainScreen.top() + mainScreen.height() - p.y()};
}

inline Rect toGlobal(const QRectF& r, const QRectF& mainScreen) {
  return {r.left() - mainScreen.left(), mainScreen.top() + mainScreen.height() - (r.top() + r.height()), r.width(),
          r.height()};
}

inline QPointF toQt(Point p, const QRectF& mainScreen) {
  return {p.x + mainScreen.left(), mainScreen.top() + mainScreen.height() - p.y};
}

inline QRectF toQt(const Rect& r, const QRectF& mainScreen) {
  const Rect s = r.standardized();
  return {s.x + mainScreen.left(), mainScreen.top() + mainScreen.height() - (s.y + s.height), s.width, s.height};
}

}  // namespace platform::linux_qt
