#pragma once

#include "platform/Log.h"
#include "platform/ScreenCaptureService.h"

namespace platform::linux_qt {

// X11 lets every client read the screen: the permission is always granted,
// asking for it does nothing, and there is no settings page to open.
class LinuxScreenCapturePermission final : public ScreenCapturePermission {
 public:
  bool isGranted() const override { return true; }
  void request() override {}
  // Only logs that there is nothing to open.
  void openSettingsPage() override;

 private:
  Logger log_{"com.tavrinlabs.hovra", "pictures"};
};

}  // namespace platform::linux_qt
