#include "app/overlay/RingView.h"

#include <QLineF>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <optional>
#include <numbers>
#include <vector>

#include "app/overlay/Blur.h"
#include "app/overlay/KeptPictures.h"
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

// Past each end of a traced line the glow falls off as a blurred edge does:
// half at the end, a sixth one sigma on, nothing two sigmas on.
void revealPastTheEnds(QPainter& p, const QPolygonF& line) {
  constexpr double sigma = 2.5;
  for (const QPointF& end : {line.front(), line.back()}) {
    QRadialGradient fall(end, 2 * sigma);
    fall.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.5f));
    fall.setColorAt(0.5, QColor::fromRgbF(0, 0, 0, 0.16f));
    fall.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    p.setBrush(fall);
    p.drawEllipse(end, 2 * sigma, 2 * sigma);
  }
}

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
  revealPastTheEnds(p, line);
  p.end();

  glow.beginPainting(p);
  drawKeptShadow(p, frame.adjusted(-1, -1, 1, 1), shape, colour, 5, QPointF(0, 0));
  p.setWorldTransform(QTransform());
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.drawImage(QPointF(0, 0), reveal.image);
  p.end();
  glow.drawOn(painter);
}

// The outward normal at each point of a ring line running round `frame`
// (either way): square to the line, pointing away from the frame's middle.
std::vector<QPointF> normalsOf(const QPolygonF& line, const QRectF& frame) {
  std::vector<QPointF> normals(static_cast<std::size_t>(line.size()));
  const QPointF middle = frame.center();
  for (qsizetype i = 0; i < line.size(); ++i) {
    // Along the line here: from the point before to the point after.
    QPointF along = line[std::min(i + 1, line.size() - 1)] - line[std::max<qsizetype>(i - 1, 0)];
    const double length = std::hypot(along.x(), along.y());
    QPointF normal = length > 0 ? QPointF(along.y(), -along.x()) / length : QPointF(0, -1);
    if (QPointF::dotProduct(normal, line[i] - middle) < 0) normal = -normal;
    normals[static_cast<std::size_t>(i)] = normal;
  }
  return normals;
}

// The band `outward` points out and `inward` points in around the traced
// line, cut square at both ends, as one polygon. Round the corners of the
// rounded outline, what lies in stops at the corner's centre.
QPolygonF bandAround(const QPolygonF& line, const QRectF& frame, double outward, double inward) {
  const std::vector<QPointF> normals = normalsOf(line, frame);
  // The centres of the corners' arcs bound a rectangle; a point beyond it
  // both ways lies on an arc of this radius.
  const double radius = RingView::cornerRadius - 1;
  const QRectF centres = frame.adjusted(1 + radius, 1 + radius, -1 - radius, -1 - radius);
  QPolygonF band;
  band.reserve(2 * line.size());
  for (qsizetype i = 0; i < line.size(); ++i) band << line[i] + outward * normals[static_cast<std::size_t>(i)];
  for (qsizetype i = line.size() - 1; i >= 0; --i) {
    const QPointF& p = line[i];
    const bool onArc = (p.x() < centres.left() || p.x() > centres.right()) &&
                       (p.y() < centres.top() || p.y() > centres.bottom());
    band << p - (onArc ? std::min(inward, radius) : inward) * normals[static_cast<std::size_t>(i)];
  }
  return band;
}

// The ring line's outline: 2 points wide with round ends.
QPolygonF lineOutline(const QPolygonF& line, const QRectF& frame) {
  if (line.size() < 2) return {};
  const std::vector<QPointF> normals = normalsOf(line, frame);
  constexpr double half = 1;
  constexpr int capSteps = 8;
  QPolygonF outline;
  outline.reserve(2 * line.size() + 2 * capSteps);
  for (qsizetype i = 0; i < line.size(); ++i) outline << line[i] + half * normals[static_cast<std::size_t>(i)];
  // Round the far end from the outer side to the inner one, then back along
  // the inner side and round the start.
  const auto cap = [&](const QPointF& at, const QPointF& normal, const QPointF& ahead) {
    for (int k = 1; k < capSteps; ++k) {
      const double a = std::numbers::pi * k / capSteps;
      outline << at + half * (std::cos(a) * normal + std::sin(a) * ahead);
    }
  };
  const QPointF endNormal = normals.back();
  const QPointF startNormal = normals.front();
  // Ahead is square to the normal, the way the line runs at that end.
  const auto aheadOf = [](const QPointF& normal, const QPointF& from, const QPointF& to) {
    QPointF ahead(-normal.y(), normal.x());
    if (QPointF::dotProduct(ahead, to - from) < 0) ahead = -ahead;
    return ahead;
  };
  cap(line.back(), endNormal, aheadOf(endNormal, line[line.size() - 2], line.back()));
  for (qsizetype i = line.size() - 1; i >= 0; --i) outline << line[i] - half * normals[static_cast<std::size_t>(i)];
  cap(line.front(), -startNormal, aheadOf(startNormal, line[1], line.front()));
  return outline;
}

// Each pixel of `image` times the alpha of the same pixel of `reveal` (both
// premultiplied, the same size), rounded as the raster engine's
// destination-in rounds, without its general path: most pixels are wholly
// in or out.
void keepWhereRevealed(QImage& image, const QImage& reveal) {
  for (int y = 0; y < image.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto* mask = reinterpret_cast<const QRgb*>(reveal.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const std::uint32_t a = qAlpha(mask[x]);
      if (a == 255) continue;
      if (a == 0) {
        out[x] = 0;
        continue;
      }
      std::uint32_t c = out[x];
      std::uint32_t t = (c & 0xff00ff) * a;
      t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
      c = ((c >> 8) & 0xff00ff) * a;
      c = (c + ((c >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
      out[x] = c | t;
    }
  }
}

// Pictures of a ring kept while it draws itself: its fill with the inner
// line at full strength, and the whole ring line's glow.
struct TracingKey {
  double width = 0, height = 0;
  PlateTheme theme;
  double shareX = 0, shareY = 0;
  double ratio = 1;
  friend bool operator==(const TracingKey&, const TracingKey&) = default;
};
struct Tracing {
  Picture fill;
  Picture innerLine;
  Picture glow;  // the whole line's glow
};

KeptPictures<TracingKey, Tracing>& keptTracings() {
  static KeptPictures<TracingKey, Tracing> kept(2);
  return kept;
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

QPolygonF RingView::lineShape(const QRectF& frame, double drawn) {
  return lineOutline(tracedLine(frame, drawn), frame);
}

bool RingView::paintTracing(QPainter& painter, const QRectF& frame, double d) const {
  if (painter.worldTransform().type() > QTransform::TxTranslate) return false;
  const DevicePlace place = devicePlaceOf(painter, frame.topLeft());
  const TracingKey key{frame.width(), frame.height(), theme, place.share.x(), place.share.y(), place.ratio};
  std::optional<Tracing> kept = keptTracings().find(key);
  if (!kept) {
    const ShadowShape shape = glowShape();
    const double reach = glowReach + 1;
    const auto part = [&](bool fill) {
      return drawPicture(place, frame.size(), 1, [&](QPainter& q, QPointF at) {
        paintFillAndInnerLine(q, QRectF(at, frame.size()), fill ? 1 : 0, fill ? 0 : 1);
      });
    };
    Tracing made{part(true), part(false),
                 drawPicture(place, frame.size(), reach, [&](QPainter& q, QPointF at) {
                   drawKeptShadow(q, QRectF(at, frame.size()).adjusted(-1, -1, 1, 1), shape, glowColour(), 5,
                                  QPointF(0, 0));
                 })};
    if (made.fill.image.isNull() || made.innerLine.image.isNull() || made.glow.image.isNull()) return false;
    keptTracings().keep(key, made);
    kept = std::move(made);
  }

  // The fill and the inner line fade in as the ring draws.
  painter.save();
  painter.setOpacity(painter.opacity() * d);
  putPicture(painter, place, kept->fill);
  putPicture(painter, place, kept->innerLine);
  painter.restore();

  const QPolygonF line = tracedLine(frame, d);
  if (line.size() < 2) return true;
  // The whole ring's kept glow, shown only along the part traced so far.
  // The glow of a line fades out over about two sigmas past its ends; the
  // reveal does the same around them.
  QImage reveal(kept->glow.image.size(), QImage::Format_ARGB32_Premultiplied);
  QImage glow = kept->glow.image.copy();
  if (!reveal.isNull() && !glow.isNull()) {
    reveal.setDevicePixelRatio(place.ratio);
    reveal.fill(Qt::transparent);
    QPainter p(&reveal);
    p.setRenderHint(QPainter::Antialiasing);
    // The picture's own coordinates: the frame's corner where it was drawn.
    const double margin = kept->glow.margin;
    p.translate(QPointF((margin + place.share.x()) / place.ratio, (margin + place.share.y()) / place.ratio) -
                frame.topLeft());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(bandAround(line, frame, glowReach, glowReach), Qt::WindingFill);
    revealPastTheEnds(p, line);
    p.end();
    keepWhereRevealed(glow, reveal);
    putPicture(painter, place, Picture{glow, kept->glow.margin});
  }

  // The line itself, round at both ends.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(theme.ringColor()));
  painter.drawPolygon(lineOutline(line, frame), Qt::WindingFill);
  painter.restore();
  return true;
}

ShadowShape RingView::glowShape() {
  // Its outline runs straight between the corners, where the line starts
  // and ends too: the glow of a longer ring is stretched.
  return ShadowShape{ringGlowShape,
                     [](QPainter& p, const QRectF& box) {
                       p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                       p.setBrush(Qt::NoBrush);
                       p.drawPolyline(tracedLine(box.adjusted(1, 1, -1, -1), 1));
                     },
                     cornerRadius + 3};
}

QColor RingView::glowColour() const { return colourOf(theme.ringColor(), 0.55); }

void RingView::paintFillAndInnerLine(QPainter& painter, const QRectF& frame, double fill, double innerLine) const {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colourOf(theme.ringColor(), 0.1 * fill));
  if (fill > 0) painter.drawRoundedRect(frame, cornerRadius, cornerRadius);
  const double innerInset = 2.5;
  if (innerLine > 0 && frame.width() > 2 * innerInset && frame.height() > 2 * innerInset) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colourOf(theme.ringInnerColor(), 0.6 * innerLine), 1));
    painter.drawRoundedRect(frame.adjusted(innerInset, innerInset, -innerInset, -innerInset),
                            cornerRadius - innerInset, cornerRadius - innerInset);
  }
}

void RingView::paint(QPainter& painter, const QRectF& wholeFrame) const {
  const double d = std::clamp(drawn, 0.0, 1.0);
  const QRectF frame = withinReach(wholeFrame, paintableArea(painter));
  if (frame.isEmpty()) return;
  // While it draws itself, from pictures of the whole ring kept for it.
  if (d > 0 && d < 1 && paintTracing(painter, frame, d)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  // The faint fill and the thin inner line fade in as the ring draws.
  paintFillAndInnerLine(painter, frame, d, d);

  const QPolygonF line = tracedLine(frame, d);
  if (line.size() >= 2) {
    const QPen pen(toQColor(theme.ringColor()), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // It glows in its own colour. The whole ring's glow depends only on the
    // frame's size and is kept; while it draws itself it changes each frame.
    if (d >= 1) {
      drawKeptShadow(painter, frame.adjusted(-1, -1, 1, 1), glowShape(), glowColour(), 5, QPointF(0, 0), QRectF(),
                     passing);
    } else {
      // While it draws itself, the whole ring's kept glow shows only along
      // the part traced so far: no blur per frame.
      paintTracedGlow(painter, frame, line, glowShape(), glowColour());
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
  }
  painter.restore();
}
