#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Screens.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"

class QScreen;

namespace platform::linux_qt {

// The screens as Qt sees them, in global points (see QtCoordinates.h).
//
// Make it on the main thread once the Qt application object exists. It keeps
// a copy of the screens that it renews on the main thread whenever a screen is
// added, removed or changes, so screens() may be read from any thread.
//
// Each screen gets a display number of its own when it first appears, kept
// while it stays attached.
class QtScreens final : public Screens {
 public:
  QtScreens();
  ~QtScreens() override;

  QtScreens(const QtScreens&) = delete;
  QtScreens& operator=(const QtScreens&) = delete;

  // Main display first, then the others in Qt's order.
  std::vector<Screen> screens() const override;

  // Where each display lies in the X root window, for the X11 capture
  // service. Any thread.
  std::vector<X11ScreenCaptureService::Display> x11Displays() const;

 private:
  // Main thread. `leaving` is a screen on its way out that Qt may still list.
  void refresh(const QScreen* leaving = nullptr);
  void follow(QScreen* screen);

  std::unique_ptr<QObject> context_;  // owns the signal connections
  std::map<const QScreen*, DisplayID> numbers_;
  DisplayID lastNumber_ = 0;

  mutable std::mutex mutex_;
  std::vector<Screen> screens_;
  std::vector<X11ScreenCaptureService::Display> x11Displays_;
};

}  // namespace platform::linux_qt
