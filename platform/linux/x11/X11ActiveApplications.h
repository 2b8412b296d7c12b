#pragma once

#include <memory>
#include <string>

#include "platform/ActiveApplications.h"

namespace platform::linux_qt {

// The active application of an X11 desktop: the process of the window that
// the window manager names in the root window's _NET_ACTIVE_WINDOW, found by
// the process id the window announces (_NET_WM_PID). News of a change comes
// from the server's property notices, read on the main thread whenever its
// connection has something to say, so the handler runs there too. Another
// window of the application that is active already brings no news.
//
// Make it on the main thread once the Qt application object exists; use it
// there only. Without a connection there is no active application and no news.
class X11ActiveApplications final : public ActiveApplications {
 public:
  // `displayName` names the X display (":1"); empty means $DISPLAY.
  explicit X11ActiveApplications(const std::string& displayName = {});
  ~X11ActiveApplications() override;

  X11ActiveApplications(const X11ActiveApplications&) = delete;
  X11ActiveApplications& operator=(const X11ActiveApplications&) = delete;

  bool connected() const;

  std::optional<RunningApplication> frontmost() override;
  void setActivationHandler(ActivationHandler handler) override;

  // The name the accessibility reader knows a process by: the base name of
  // its executable, or nothing when the system does not show it to us.
  static std::string applicationIDOf(ProcessID processID);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux_qt
