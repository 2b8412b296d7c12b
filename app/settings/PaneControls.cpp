/*
 * Supplies the accessibility hook and the painting helpers for custom-drawn controls. A button
 * announces itself, which installs a factory once and marks the button with a property; when Qt
 * later asks for an interface, the factory answers only for marked buttons that are also an
 * AccessibleControl. The stroke is drawn straight with the caller's painter, while a shadow is
 * first painted as a silhouette on a separate layer.
 */
#include "app/settings/PaneControls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>

#include "app/overlay/Blur.h"
#include "app/ui/Shapes.h"

namespace {

constexpr const char* kControlProperty = "hovraAccessibleControl";

// A push button that also reports a value and a selected state. The
// control is looked up at each question: while the button is being
// destroyed it is no longer one, and the answers fall back to a plain
// button's.
class ControlInterface final : public QAccessibleWidget {
 public:
  explicit ControlInterface(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return control() ? control()->accessibleValue() : QString();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = control() && control()->isAccessiblySelected();
    return state;
  }

  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << QAccessibleActionInterface::pressAction();
  }

  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction()) {
      static_cast<QAbstractButton*>(widget())->click();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  // AccessibleControl is not a QObject, so dynamic_cast has to cross from one base to the other; a
  // null object() gives null as well.
  const AccessibleControl* control() const { return dynamic_cast<const AccessibleControl*>(object()); }
};

QAccessibleInterface* controlInterfaces(const QString&, QObject* object) {
  auto* button = qobject_cast<QAbstractButton*>(object);
  // Null leaves the object to Qt's other factories, so unmarked buttons keep their stock
  // interface.
  if (button == nullptr || !button->property(kControlProperty).toBool()) return nullptr;
  return dynamic_cast<const AccessibleControl*>(button) != nullptr ? new ControlInterface(button) : nullptr;
}

}  // namespace

void AccessibleControl::announceAccessibleControl(QAbstractButton* button) {
  static const bool installed = [] {
    QAccessible::installFactory(controlInterfaces);
    return true;
  }();
  (void)installed;
  button->setProperty(kControlProperty, true);
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& color) {
  if (width <= 0 || color.alpha() == 0) return;
  const double half = width / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, width));
  // A pen straddles its path, so the path moves in by half the width and the radius shrinks with
  // it: width 2 and radius 8 give an inset of 1 and a radius of 7.
  painter.drawPath(ui::continuousRoundedRect(rect.adjusted(half, half, -half, -half), std::max(radius - half, 0.0)));
  painter.restore();
}

void castShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset) {
  const Layer caster = Layer::forArea(painter, shape.boundingRect());
  if (caster.isNull()) return;
  QPainter onLayer;
  caster.beginPainting(onLayer);
  onLayer.setRenderHint(QPainter::Antialiasing);
  onLayer.fillPath(shape, Qt::black);
  // Painting on the layer has to end before drawShadow uses it.
  onLayer.end();
  drawShadow(painter, caster, color, radius, offset);
}

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return color;
}
