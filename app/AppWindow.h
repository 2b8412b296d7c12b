#pragma once

#include <QWidget>

#include <memory>

class QMouseEvent;

// The frame of the application's windows around the view they host. A press
// that no control inside takes (on the window's background, a label, the
// empty part of a form) starts moving the window, as a press on a title bar
// would: the views reach up under the title, so their background is where
// one grabs the window.
class AppWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit AppWindow(QWidget* parent = nullptr);

 signals:
  // A press on the background, just before the desktop is asked to move the
  // window (which a desktop without a window manager declines).
  void backgroundPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The application's windows: a view hosted in a window of the given title
// that takes its view's size (and cannot be resized), has a close button but
// no minimise or maximise one, wears the application's icon, is centred on
// the main screen when made, and is only hidden when closed.
std::unique_ptr<QWidget> makeAppWindow(const QString& title, std::unique_ptr<QWidget> view);

// Shows the window in front of the others. With `activate` it takes the
// focus, as the application comes forward; without, whatever the user works
// in keeps it.
void bringForward(QWidget& window, bool activate);
