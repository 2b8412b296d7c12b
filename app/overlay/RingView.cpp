#include "app/overlay/RingView.h"

#include <QLineF>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QRadialGradient>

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

// The whole ring's glow (kept, blurred once) revealed along `line`, the
// part of the ring line traced so far. The glow of a line fades out over
// about two sigmas past its ends; the reveal does the same around them.
void paintTracedGlow(QPainter& painter, const QRectF& frame, const QPolygonF& line, const ShadowShape& shape,
                     const QColor& colour) {
  const double reach = RingView::glowReach;
  const QRectF area = frame.adjusted(-reach, -reach, reach, reach);
  const Layer glow = Layer::forArea(painter, area);
  const Layer reveal = Layer::forArea(painter, area);
  if (glow.isNull() || reveal.isNull()) return;

  QPainter p;
  reveal.beginPainting(p);
  QPainterPath path;
  path.addPolygon(line);
  QPainterPathStroker band;
  band.setWidth(2 * reach);
  band.setCapStyle(Qt::FlatCap);
  band.setJoinStyle(Qt::RoundJoin);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawPath(band.createStroke(path));
  // Past each end the glow falls off as a blurred edge does: half at the
  // end, a sixth one sigma on, nothing two sigmas on.
  constexpr double sigma = 2.5;
  for (const QPointF& end : {line.front(), line.back()}) {
    QRadialGradient fall(end, 2 * sigma);
    fall.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.5f));
    fall.setColorAt(0.5, QColor::fromRgbF(0, 0, 0, 0.16f));
    fall.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    p.setBrush(fall);
    p.drawEllipse(end, 2 * sigma, 2 * sigma);
  }
  p.end();

  glow.beginPainting(p);
  drawKeptShadow(p, frame.adjusted(-1, -1, 1, 1), shape, colour, 5, QPointF(0, 0));
  p.setWorldTransform(QTransform());
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.drawImage(QPointF(0, 0), reveal.image);
  p.end();
  glow.drawOn(painter);
}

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
    // Its outline runs straight between the corners, where the line
    // starts and ends too: the glow of a longer ring is stretched.
    const ShadowShape shape{ringGlowShape,
                            [](QPainter& p, const QRectF& box) {
                              p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                              p.setBrush(Qt::NoBrush);
                              p.drawPolyline(tracedLine(box.adjusted(1, 1, -1, -1), 1));
                            },
                            cornerRadius + 3};
    if (d >= 1) {
      drawKeptShadow(painter, frame.adjusted(-1, -1, 1, 1), shape, glowColour, 5, QPointF(0, 0));
    } else {
      // While it draws itself, the whole ring's kept glow shows only along
      // the part traced so far: no blur per frame.
      paintTracedGlow(painter, frame, line, shape, glowColour);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
  }
  painter.restore();
}
