#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QAbstractButton;
class QPainter;
class QPainterPath;

// Pieces the Trigger and Appearance panes draw their own controls with
// (key caps, theme swatches) that the view kit does not offer.

// A button of the panes that tells assistive technologies more than Qt's
// stock button does: a value ("held") and whether it is the chosen one of
// its group. Qt asks for the interface once the button calls
// announceAccessibleControl() in its constructor.
class AccessibleControl {
 public:
  virtual ~AccessibleControl() = default;
  virtual QString accessibleValue() const { return {}; }
  virtual bool isAccessiblySelected() const { return false; }

 protected:
  // Tells Qt to describe `button` (which must be `this`) through this interface.
  static void announceAccessibleControl(QAbstractButton* button);
};

// A line of `width` points drawn just inside the edge of a rectangle with
// smooth corners of `radius`: the stroke never spills outside the shape.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& color);

// The shadow `shape` casts: its blurred silhouette, `radius` points soft,
// moved by `offset`, in `color`. Drawn before the shape itself.
void castShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset);

// Sets the colour's opacity (0 to 1) and returns it.
QColor withOpacity(QColor color, double opacity);
