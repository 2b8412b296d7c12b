#include "app/overlay/OverlayPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <vector>

#include "app/overlay/OverlayScene.h"
#include "platform/linux/qt/QtCoordinates.h"
#include "platform/linux/x11/X11CompositorWatch.h"
#include "platform/linux/x11/X11Shape.h"

using platform::linux_qt::WindowShape;

namespace {

// About one frame of a 60 Hz screen.
constexpr int frameMilliseconds = 16;

xcb_connection_t* xcbConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

QRectF mainScreenGeometry() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? QRectF(primary->geometry()) : QRectF();
}

// A region in window points as rectangles of window pixels.
std::vector<xcb_rectangle_t> pixelRectangles(const QRegion& region, double ratio) {
  std::vector<xcb_rectangle_t> rects;
  for (const QRect& r : region) {
    const double left = std::floor(r.left() * ratio);
    const double top = std::floor(r.top() * ratio);
    const double right = std::ceil((r.left() + r.width()) * ratio);
    const double bottom = std::ceil((r.top() + r.height()) * ratio);
    if (right <= left || bottom <= top) continue;
    rects.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                     static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)});
  }
  return rects;
}

QRegion regionOf(const QPainterPath& path) {
  QRegion region;
  for (const QPolygonF& polygon : path.toFillPolygons()) region += QRegion(polygon.toPolygon(), Qt::WindingFill);
  return region;
}

}  // namespace

class OverlayPanel::Window final : public QWidget {
 public:
  explicit Window(OverlayPanel& panel)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint |
                             Qt::WindowDoesNotAcceptFocus),
        panel_(panel),
        scene_(panel.model_) {
    // Set before the native window exists: Qt picks its visual then, and
    // changing flags of a shown window would make Qt hide and re-create it.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setLayoutDirection(Qt::LeftToRight);
    timer_.setInterval(frameMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { panel_.animate(); });
  }

  void startAnimating() {
    if (!timer_.isActive()) timer_.start();
  }
  void stopAnimating() { timer_.stop(); }

  const OverlayScene& scene() const { return scene_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    // Cut to what changed: the scene draws only what reaches into it, and
    // each thing once.
    const QRect rect = event->rect();
    painter.setClipRect(rect);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.translate(-panel_.shown_.topLeft());
    scene_.paint(painter, panel_.model_.clock().monotonicNow());
  }

  // A left-button press the click handler uses ends here.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && panel_.handlePress(event->position())) {
      event->accept();
      return;
    }
    QWidget::mousePressEvent(event);
  }

 private:
  OverlayPanel& panel_;
  OverlayScene scene_;
  QTimer timer_;
};

OverlayPanel::OverlayPanel(OverlayModel& model)
    : model_(model),
      compositor_(std::make_unique<platform::linux_qt::X11CompositorWatch>()),
      window_(std::make_unique<Window>(*this)) {
  window_->winId();  // the native window, with its visual, before anything shows
  const auto changed = [this] {
    // Read out by screen readers: the plate's words and what a click does.
    const OverlayScene::Spoken spoken = OverlayScene::spoken(model_.plate(), model_.copySign());
    window_->setAccessibleName(spoken.name);
    window_->setAccessibleDescription(spoken.description);
    layOut();
    applyInputShape();
    redraw(true);
    window_->startAnimating();
  };
  QObject::connect(&model_, &OverlayModel::ringChanged, window_.get(), changed);
  QObject::connect(&model_, &OverlayModel::plateChanged, window_.get(), changed);
  QObject::connect(&model_, &OverlayModel::styleChanged, window_.get(), changed);
  QObject::connect(&model_, &OverlayModel::copySignChanged, window_.get(), changed);
  QObject::connect(compositor_.get(), &platform::linux_qt::X11CompositorWatch::changed, window_.get(), changed);
  setIgnoresMouseEvents(true);
}

OverlayPanel::~OverlayPanel() = default;

QWidget& OverlayPanel::window() const { return *window_; }

bool OverlayPanel::isTranslucent() const {
  const QWindow* handle = window_->windowHandle();
  return compositor_->isActive() && handle != nullptr && handle->format().hasAlpha();
}

void OverlayPanel::setFrame(const platform::Rect& frame) {
  frame_ = frame;
  layOut();
  applyInputShape();
}

bool OverlayPanel::isVisible() const { return window_->isVisible(); }

void OverlayPanel::orderFront() {
  layOut();
  if (!window_->isVisible()) window_->show();
  window_->raise();
  applyInputShape();
  window_->startAnimating();
}

void OverlayPanel::orderOut() {
  window_->stopAnimating();
  window_->hide();
}

void OverlayPanel::setIgnoresMouseEvents(bool ignores) {
  ignoresMouseEvents_ = ignores;
  applyInputShape();
}

std::uint64_t OverlayPanel::windowNumber() const { return static_cast<std::uint64_t>(window_->winId()); }

void OverlayPanel::layOut() {
  const QRectF screen(0, 0, frame_.width, frame_.height);
  const platform::MonotonicTime now = model_.clock().monotonicNow();
  xcb_connection_t* connection = xcbConnection();
  const auto xid = static_cast<xcb_window_t>(window_->winId());
  if (isTranslucent()) {
    shown_ = screen;
  } else {
    // Whole points around what shows; an empty outline when nothing does.
    const QRectF area = window_->scene().drawnArea(now) & screen;
    shown_ = area.isEmpty() ? QRectF(0, 0, 1, 1) : QRectF(QRect(area.toAlignedRect()));
  }
  const QRectF onDesktop = platform::linux_qt::toQt(frame_, mainScreenGeometry());
  const QRect geometry = QRectF(onDesktop.topLeft() + shown_.topLeft(), shown_.size()).toAlignedRect();
  if (window_->geometry() != geometry) window_->setGeometry(geometry);

  if (isTranslucent()) {
    platform::linux_qt::clearWindowShape(connection, xid, WindowShape::bounding);
    shape_ = {};
  } else {
    // Set again only when it changed: while a plate's dots or mark move
    // the outline stays the same frame after frame.
    const QPainterPath solid = window_->scene().solidShape(now, screen);
    const double ratio = window_->devicePixelRatioF();
    if (!(solid == shape_.solid && shown_ == shape_.shown && ratio == shape_.ratio)) {
      platform::linux_qt::setWindowShape(connection, xid, WindowShape::bounding,
                                         pixelRectangles(regionOf(solid.translated(-shown_.topLeft())), ratio));
      shape_ = {solid, shown_, ratio};
    }
  }
}

void OverlayPanel::applyInputShape() {
  std::vector<xcb_rectangle_t> rects;
  const std::optional<OverlayModel::Plate>& plate = model_.plate();
  if (!ignoresMouseEvents_ && plate) {
    const QRectF local = QRectF(plate->frame.x, plate->frame.y, plate->frame.width, plate->frame.height)
                             .translated(-shown_.topLeft());
    rects = pixelRectangles(QRegion(local.toAlignedRect()), window_->devicePixelRatioF());
  }
  platform::linux_qt::setWindowShape(xcbConnection(), static_cast<xcb_window_t>(window_->winId()),
                                     WindowShape::input, rects);
}

bool OverlayPanel::handlePress(QPointF local) {
  if (!handler_) return false;
  const QPointF inPanel = local + shown_.topLeft();
  return handler_(platform::Point{frame_.minX() + inPanel.x(), frame_.maxY() - inPanel.y()});
}

void OverlayPanel::redraw(bool whole) {
  const platform::MonotonicTime now = model_.clock().monotonicNow();
  const QRectF area = window_->scene().drawnArea(now);
  const std::vector<QRectF> changed = window_->scene().changedAreas(now);
  // A ring of another application's frame may reach far past the window.
  const QRectF window(QPointF(0, 0), shown_.size());
  const auto inWindow = [&](const QRectF& r) {
    const QRectF local = r.translated(-shown_.topLeft()) & window;
    return local.isEmpty() ? QRect() : local.toAlignedRect().adjusted(-1, -1, 1, 1);
  };
  QRegion dirty;
  if (whole || shown_ != drawnShown_) {
    // Where something is drawn now or was drawn last time: the window may
    // cover a whole screen.
    dirty += inWindow(area | drawnArea_);
  } else {
    // Between frames of an animation, only where the look changed.
    for (const QRectF& r : changed) dirty += inWindow(r);
  }
  drawnArea_ = area;
  drawnShown_ = shown_;
  if (!dirty.isEmpty()) window_->update(dirty);
}

void OverlayPanel::animate() {
  const platform::MonotonicTime now = model_.clock().monotonicNow();
  if (!isTranslucent()) {
    layOut();
    applyInputShape();
  }
  redraw(false);
  if (!model_.isAnimating(now)) window_->stopAnimating();
}
