#include "app/overlay/RingView.h"

#include <QLineF>
#include <QPen>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/overlay/Blur.h"
#include "core/fonts/QtColor.h"

namespace {

QColor colourOf(RgbColor rgb, double opacity) {
  QColor c = toQColor(rgb);
  c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

// Segments per quarter circle: smooth at the ring's small radius.
constexpr int arcSteps = 12;

// Tells the whole ring line's glow apart from other kept shadows.
constexpr std::uint64_t ringGlowShape = 0x52494E47;  // "RING"

}  // namespace

QPolygonF RingView::outline(const QRectF& rect, double radius, double share) {
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  std::vector<QPointF> points;
  // Corners clockwise on screen from the top right; each arc turns a quarter.
  struct Corner {
    QPointF centre;
    double startAngle;  // radians, y downwards
  };
  const Corner corners[] = {
      {{rect.right() - r, rect.top() + r}, -std::numbers::pi / 2},
      {{rect.right() - r, rect.bottom() - r}, 0},
      {{rect.left() + r, rect.bottom() - r}, std::numbers::pi / 2},
      {{rect.left() + r, rect.top() + r}, std::numbers::pi},
  };
  points.emplace_back(rect.left() + r, rect.top());
  for (const Corner& c : corners) {
    for (int i = 0; i <= arcSteps; ++i) {
      const double a = c.startAngle + (std::numbers::pi / 2) * i / arcSteps;
      points.emplace_back(c.centre.x() + r * std::cos(a), c.centre.y() + r * std::sin(a));
    }
  }
  points.emplace_back(rect.left() + r, rect.top());

  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += QLineF(points[i - 1], points[i]).length();
  const double keep = std::clamp(share, 0.0, 1.0) * total;

  QPolygonF cut;
  if (keep <= 0) return cut;
  cut << points.front();
  double travelled = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QLineF segment(points[i - 1], points[i]);
    if (travelled + segment.length() >= keep) {
      const double rest = keep - travelled;
      cut << (segment.length() > 0 ? segment.pointAt(rest / segment.length()) : points[i]);
      return cut;
    }
    travelled += segment.length();
    cut << points[i];
  }
  return cut;
}

QRectF RingView::withinReach(const QRectF& frame, const QRectF& area) {
  // Edges beyond this margin are out of sight, glow and all.
  const double margin = 4 * glowReach;
  const QRectF reach = area.adjusted(-margin, -margin, margin, margin);
  return frame.intersected(reach);
}

QPolygonF RingView::tracedLine(const QRectF& frame, double drawn) {
  QPolygonF line = outline(frame.adjusted(1, 1, -1, -1), cornerRadius - 1, drawn);
  for (QPointF& point : line) point.setX(2 * frame.center().x() - point.x());
  return line;
}

void RingView::paint(QPainter& painter, const QRectF& wholeFrame) const {
  const double d = std::clamp(drawn, 0.0, 1.0);
  const QRectF frame = withinReach(wholeFrame, paintableArea(painter));
  if (frame.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  // The faint fill and the thin inner line fade in as the ring draws.
  painter.setPen(Qt::NoPen);
  painter.setBrush(colourOf(theme.ringColor(), 0.1 * d));
  painter.drawRoundedRect(frame, cornerRadius, cornerRadius);
  const double innerInset = 2.5;
  if (frame.width() > 2 * innerInset && frame.height() > 2 * innerInset) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colourOf(theme.ringInnerColor(), 0.6 * d), 1));
    painter.drawRoundedRect(frame.adjusted(innerInset, innerInset, -innerInset, -innerInset),
                            cornerRadius - innerInset, cornerRadius - innerInset);
  }

  const QPolygonF line = tracedLine(frame, d);
  if (line.size() >= 2) {
    const QPen pen(toQColor(theme.ringColor()), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // It glows in its own colour. The whole ring's glow depends only on the
    // frame's size and is kept; while it draws itself it changes each frame.
    const QColor glowColour = colourOf(theme.ringColor(), 0.55);
    if (d >= 1) {
      // Its outline runs straight between the corners, where the line
      // starts and ends too: the glow of a longer ring is stretched.
      const ShadowShape shape{ringGlowShape,
                              [](QPainter& p, const QRectF& box) {
                                p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                                p.setBrush(Qt::NoBrush);
                                p.drawPolyline(tracedLine(box.adjusted(1, 1, -1, -1), 1));
                              },
                              cornerRadius + 3};
      drawKeptShadow(painter, frame.adjusted(-1, -1, 1, 1), shape, glowColour, 5, QPointF(0, 0));
    } else if (const Layer glow = Layer::forArea(painter, frame.adjusted(-1, -1, 1, 1)); !glow.isNull()) {
      QPainter p;
      glow.beginPainting(p);
      p.setPen(pen);
      p.drawPolyline(line);
      p.end();
      drawShadow(painter, glow, glowColour, 5, QPointF(0, 0));
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
  }
  painter.restore();
}
