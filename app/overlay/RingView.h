#pragma once

#include <QPainter>
#include <QPolygonF>
#include <QRectF>

#include "app/overlay/Blur.h"
#include "core/PlateTheme.h"

// The ring around the text that was read: a faint fill, a thin inner line
// and a glowing outline that draws itself around the text. Drawn with
// QPainter in logical pixels, y downwards.
struct RingView {
  PlateTheme theme;
  // How far the ring has drawn itself, 0 to 1: the outline is traced up to
  // this share while fill and inner line fade in. A ring created drawn
  // (the settings preview, image renders) passes 1.
  double drawn = 1;
  // A frame that only passes (a ring gliding to a new size): a glow too
  // short to stretch from a kept one may be cut from a longer one.
  bool passing = false;

  static constexpr double cornerRadius = 7;
  // How far the glow reaches beyond the ring's frame.
  static constexpr double glowReach = 9;

  // Draws the ring filling `frame`.
  void paint(QPainter& painter, const QRectF& frame) const;

  // The part of a ring's frame worth drawing when `area` is all that shows:
  // a frame from another application can be far larger than any screen,
  // and its edges far outside stay out of sight.
  static QRectF withinReach(const QRectF& frame, const QRectF& area);

  // The ring line as far as it has drawn itself in `frame`: the outline
  // 1 point inside the frame, run the other way round from the shape's own
  // (mirrored about the frame's vertical centre).
  static QPolygonF tracedLine(const QRectF& frame, double drawn);

  // The traced ring line's outline, as filled: 2 points wide, round at both
  // ends.
  static QPolygonF lineShape(const QRectF& frame, double drawn);

  // The outline of a rounded rectangle as a polyline, from the top edge's
  // left end clockwise (on screen) back to the start, cut after `share` of
  // its length.
  static QPolygonF outline(const QRectF& rect, double radius, double share);

 private:
  // A ring drawing itself, from kept pictures of the whole ring; false
  // when the painter does more than move (nothing drawn then).
  bool paintTracing(QPainter& painter, const QRectF& frame, double drawn) const;
  // The faint fill and the thin inner line, each at its share of full strength.
  void paintFillAndInnerLine(QPainter& painter, const QRectF& frame, double fill, double innerLine) const;
  static ShadowShape glowShape();
  QColor glowColour() const;
};
