#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ScreenCaptureService.h"
#include "platform/Time.h"

namespace platform::linux_qt {

namespace x11 {
class ReopeningConnection;
}

// The screen-capture service on an X11 display server.
//
// Pictures are read from the root window, which holds every display side by
// side. X11 keeps the pointer out of such pictures on its own (it is a sprite
// drawn apart from the screen contents), so a request to show it is not
// honoured. Windows of the applications to leave out (found by the process id
// they announce) are made invisible for the moment of the picture by giving
// them an empty shape, then shaped back as they were; what they covered is
// redrawn by its owners or the compositor in the meantime, so the picture waits
// `settle` first. Only windows that overlap the picture are touched.
//
// Opens its own connection to the display server on first use and opens it
// again after the server dropped it. Calls block (see ScreenCaptureService)
// and are taken one at a time.
class X11ScreenCaptureService final : public ScreenCaptureService {
 public:
  // Where one display lies in the root window: device pixels, origin at the
  // root's top-left corner, and the display's pixels per point.
  struct Display {
    DisplayID id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 1;
    bool operator==(const Display&) const = default;
  };
  // Reports the displays as they are now; called on the capturing thread, so
  // it must be safe to call from any thread.
  using Layout = std::function<std::vector<Display>()>;

  static constexpr Duration defaultSettle = std::chrono::milliseconds(40);

  // `displayName` names the X display (":1"); empty means $DISPLAY.
  explicit X11ScreenCaptureService(Layout layout, std::string displayName = {},
                                   Duration settle = defaultSettle);
  ~X11ScreenCaptureService() override;

  X11ScreenCaptureService(const X11ScreenCaptureService&) = delete;
  X11ScreenCaptureService& operator=(const X11ScreenCaptureService&) = delete;

  // The displays of the layout, and the processes that own a window now
  // mapped on screen.
  std::expected<ShareableContent, ScreenCaptureServiceError> shareableContent() override;
  std::expected<Bitmap, ScreenCaptureServiceError> capture(const CaptureRequest& request) override;

 private:
  Layout layout_;
  Duration settle_;
  std::mutex mutex_;
  std::unique_ptr<x11::ReopeningConnection> display_;  // used under mutex_
};

}  // namespace platform::linux_qt
