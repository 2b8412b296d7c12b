#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "app/overlay/OverlayModel.h"
#include "platform/FloatingPanel.h"

namespace platform::linux_qt {
class X11CompositorWatch;
}

// The overlay's panel on an X11 desktop: a frameless Qt window above every
// other one that never takes the focus, drawing the overlay scene of the
// model. Presses pass through it by its X input shape: empty while it
// ignores the mouse, the plate's rectangle while it takes clicks.
//
// While a compositing manager runs, the window is translucent and covers its
// screen. Without one, a translucent window would show black wherever it is
// clear, so the window only spans what it shows and its outline is cut to
// the plates and ring lines (their shadows and glow are lost).
//
// Whichever way, frame() is the screen the panel serves. Main thread only;
// make it once the Qt application exists.
class OverlayPanel final : public platform::FloatingPanel {
 public:
  explicit OverlayPanel(OverlayModel& model);
  ~OverlayPanel() override;

  OverlayPanel(const OverlayPanel&) = delete;
  OverlayPanel& operator=(const OverlayPanel&) = delete;

  platform::Rect frame() const override { return frame_; }
  void setFrame(const platform::Rect& frame) override;
  bool isVisible() const override;
  void orderFront() override;
  void orderOut() override;
  bool ignoresMouseEvents() const override { return ignoresMouseEvents_; }
  void setIgnoresMouseEvents(bool ignores) override;
  std::uint64_t windowNumber() const override;
  void setClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }

  // Whether the window covers its screen translucently (a compositor runs).
  bool isTranslucent() const;
  // The Qt window itself.
  QWidget& window() const;

 private:
  class Window;
  friend class Window;

  // The window's place and outline for what shows at the model's now.
  void layOut();
  void applyInputShape();
  bool handlePress(QPointF local);
  // Has the window draw again where anything changed: `whole`, wherever
  // anything is or was drawn (the model changed); else only where the
  // scene's look changed since the last frame.
  void redraw(bool whole);
  void animate();

  OverlayModel& model_;
  std::unique_ptr<platform::linux_qt::X11CompositorWatch> compositor_;
  std::unique_ptr<Window> window_;
  platform::Rect frame_;
  QRectF shown_;       // the window's area in panel points
  QRectF drawnArea_;   // where the scene drew last, in panel points
  QRectF drawnShown_;  // the window's area then
  // The window's outline as last set (none while translucent).
  struct Shape {
    QPainterPath solid;  // panel points
    QRectF shown;
    double ratio = 0;
  };
  Shape shape_;
  bool ignoresMouseEvents_ = true;
  ClickHandler handler_;
};
