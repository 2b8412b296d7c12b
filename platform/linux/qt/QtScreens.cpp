/*
 * Turns Qt's screen signals into two matching lists, one in global points and one in root window
 * pixels. Every signal leads to a full rebuild rather than an edit of the old lists. The rebuild
 * works on main-thread state without the lock and takes it only to swap the results in, while
 * readers copy a list under the same lock.
 */
#include "platform/linux/qt/QtScreens.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "platform/linux/qt/QtCoordinates.h"

namespace platform::linux_qt {

QtScreens::QtScreens() : context_(std::make_unique<QObject>()) {
  if (!qGuiApp) return;
  QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* screen) {
    follow(screen);
    refresh();
  });
  // The number goes first, and the rebuild skips the screen; otherwise a screen Qt still lists
  // would be entered again under a new number.
  QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, context_.get(), [this](QScreen* screen) {
    numbers_.erase(screen);
    refresh(screen);
  });
  QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, context_.get(), [this] { refresh(); });
  for (QScreen* screen : QGuiApplication::screens()) follow(screen);
  refresh();
}

QtScreens::~QtScreens() = default;

// The context object is the receiver, so these connections end with it and cannot call into a
// destroyed QtScreens.
void QtScreens::follow(QScreen* screen) {
  QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this] { refresh(); });
  QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(), [this] { refresh(); });
  // The device pixel ratio follows the logical density.
  QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context_.get(), [this] { refresh(); });
}

void QtScreens::refresh(const QScreen* leaving) {
  std::vector<QScreen*> ordered;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary && primary != leaving) ordered.push_back(primary);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary && screen != leaving) ordered.push_back(screen);
  }

  // The first screen sets the origin for all the others. If the primary is the one leaving, the
  // next in Qt's order stands in for it.
  const QRectF main = ordered.empty() ? QRectF() : QRectF(ordered.front()->geometry());
  std::vector<Screen> screens;
  std::vector<X11ScreenCaptureService::Display> displays;
  for (QScreen* screen : ordered) {
    // The counter moves on only when the screen was new, so numbers start at 1 and a detached
    // screen's number is not handed out again.
    auto [number, added] = numbers_.try_emplace(screen, lastNumber_ + 1);
    if (added) ++lastNumber_;
    const QRect geometry = screen->geometry();
    // Qt's size times this ratio gives pixels: 1536 points wide at 1.25 makes 1920.
    const double ratio = screen->devicePixelRatio();
    screens.push_back(Screen{number->second, toGlobal(QRectF(geometry), main),
                             toGlobal(QRectF(screen->availableGeometry()), main), ratio});
    // Qt keeps a screen's top-left corner where the window system puts it and
    // scales only its size, so the corner is already in root pixels.
    displays.push_back({number->second, geometry.x(), geometry.y(),
                        static_cast<int>(std::lround(geometry.width() * ratio)),
                        static_cast<int>(std::lround(geometry.height() * ratio)), ratio});
  }

  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
  x11Displays_ = std::move(displays);
}

std::vector<Screen> QtScreens::screens() const {
  std::lock_guard lock(mutex_);
  return screens_;
}

std::vector<X11ScreenCaptureService::Display> QtScreens::x11Displays() const {
  std::lock_guard lock(mutex_);
  return x11Displays_;
}

}  // namespace platform::linux_qt
