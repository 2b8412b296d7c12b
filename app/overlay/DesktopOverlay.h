#pragma once

#include <memory>

#include "app/overlay/OverlayController.h"
#include "app/overlay/OverlayPanel.h"
#include "platform/linux/dbus/PortalMotionPreference.h"
#include "platform/linux/qt/QtClipboard.h"
#include "platform/linux/qt/QtScreens.h"

// The overlay of the running application: the controller on Qt's screens
// and clipboard, the main-thread timers and clock given, the desktop's Reduce
// Motion setting, and its panel as an X11 window. Main thread only; make it
// once the Qt application exists. `scheduler` and `clock` must outlive it.
class DesktopOverlay {
 public:
  DesktopOverlay(platform::Scheduler& scheduler, const platform::Clock& clock);

  DesktopOverlay(const DesktopOverlay&) = delete;
  DesktopOverlay& operator=(const DesktopOverlay&) = delete;

  OverlayController& controller() const { return *controller_; }
  OverlayPanel& panel() const { return *panel_; }

 private:
  platform::linux_qt::QtScreens screens_;
  platform::linux_qt::QtClipboard clipboard_;
  platform::linux_qt::PortalMotionPreference motion_;
  OverlayPanel* panel_ = nullptr;  // owned by the controller
  std::unique_ptr<OverlayController> controller_;
};
