#include "app/AppWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/ui/AppIcon.h"

AppWindow::AppWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {}

void AppWindow::mousePressEvent(QMouseEvent* event) {
  // Presses reach the window only when every widget under the pointer let
  // them pass.
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  emit backgroundPressed();
  if (QWindow* handle = windowHandle()) handle->startSystemMove();
}

std::unique_ptr<QWidget> makeAppWindow(const QString& title, std::unique_ptr<QWidget> view) {
  auto window = std::make_unique<AppWindow>();
  window->setWindowTitle(title);
  if (const QIcon icon = ui::applicationIcon(); !icon.isNull()) window->setWindowIcon(icon);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The window is as large as its view needs, no more, no less.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(view.release());
  window->adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  return window;
}

void bringForward(QWidget& window, bool activate) {
  window.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  if (activate) window.activateWindow();
}
