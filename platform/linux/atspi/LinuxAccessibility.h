#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/linux/atspi/AtspiDesktop.h"
#include "platform/linux/atspi/GlibWorker.h"
#include "platform/linux/x11/RootPixels.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"

namespace platform::linux_qt {

namespace x11 {
class Connection;
}

// The accessibility interface on a Linux X11 desktop.
//
// There is no desktop-wide "element at a point": the X window at the point
// (front to back, the left-out window skipped, the application's window
// found inside a window manager's frame) names a process, through
// _NET_WM_PID or else the X resource extension. Our own process is read
// through Qt on the main thread; any other through AT-SPI on the worker,
// which owns GLib's default main context and makes every libatspi call.
// From any other thread, another process's element at a point comes back as
// a bare element that sends nothing to that process.
//
// A process with no application on the accessibility bus yet gives a bare
// "AXWindow" element with its window's frame, so that the reader prepares it
// and tries again. Writes do nothing: AT-SPI has no switch per application,
// and the desktop's switch is the user's to turn on.
class LinuxAccessibility final : public Accessibility {
 public:
  using Layout = X11ScreenCaptureService::Layout;

  // `layout` gives the displays in root pixels (QtScreens::x11Displays);
  // `displayName` names the X display, empty for $DISPLAY.
  explicit LinuxAccessibility(Layout layout, std::string displayName = {},
                              ProcessID ownProcess = currentProcessID());
  ~LinuxAccessibility() override;

  LinuxAccessibility(const LinuxAccessibility&) = delete;
  LinuxAccessibility& operator=(const LinuxAccessibility&) = delete;

  // Where reads of other applications must run.
  GlibWorker& worker() { return worker_; }
  // Waits on the calling thread; on the worker, serving GLib meanwhile.
  void sleep(Duration duration) { worker_.sleep(duration); }
  // Whether the desktop's accessibility bus answers (libatspi connects).
  // Call on the worker.
  bool busConnected() { return atspi_.connect(); }
  // libatspi calls made so far.
  std::size_t atspiRequestCount() const { return atspi_.requestCount(); }

  void setMessagingTimeout(Duration timeout) override;
  std::expected<AXElement, AccessibilityError> elementAtPoint(Point topLeft,
                                                               std::optional<WindowNumber> leftOut) override;
  std::expected<ProcessID, AccessibilityError> processOf(const AXElement& element) override;
  AXElement applicationElement(ProcessID process) override;
  std::optional<std::string> applicationIdentifier(ProcessID process) override;
  std::optional<ApplicationIdentity> applicationIdentity(ProcessID process) override;
  std::expected<AccessibilityValue, AccessibilityError> attribute(const AXElement& element,
                                                                  std::string_view name) override;
  std::expected<AccessibilityValue, AccessibilityError> parameterizedAttribute(
      const AXElement& element, std::string_view name, const AccessibilityValue& parameter) override;
  std::expected<void, AccessibilityError> setAttribute(const AXElement& element, std::string_view name,
                                                       const AccessibilityValue& value) override;
  std::vector<OnScreenWindow> onScreenWindows() override;
  // Asks the X server for the window at the point, not for every window.
  std::vector<OnScreenWindow> onScreenWindowsAt(Point topLeft, std::optional<WindowNumber> leftOut) override;
  // Processes whose executable has that base name, by process id.
  std::vector<ProcessID> runningApplications(std::string_view identifier) override;
  // Under a window manager its standard requests (iconify, map, make
  // active); on a bare X server the application's top-level windows are
  // unmapped, mapped again and raised.
  std::expected<void, AccessibilityError> hide(ProcessID process) override;
  std::expected<void, AccessibilityError> unhide(ProcessID process) override;
  std::expected<void, AccessibilityError> activate(ProcessID process) override;
  std::expected<std::vector<std::string>, AccessibilityError> attributeNames(const AXElement& element) override;
  std::expected<std::vector<std::string>, AccessibilityError> parameterizedAttributeNames(
      const AXElement& element) override;

 private:
  struct XWindow {
    WindowNumber number = 0;  // the application's own window
    std::optional<ProcessID> owner;
    Rect pixels;  // root pixels, with its border
  };
  // With `pixel`, only the windows that hold it, as far as the first one
  // other than `leftOut`.
  std::optional<std::vector<XWindow>> windowsFrontToBack(std::optional<Point> pixel = std::nullopt,
                                                         std::optional<WindowNumber> leftOut = std::nullopt);
  RootPixels rootPixels() const { return RootPixels(layout_()); }
  void explainNoWindow();

  Layout layout_;
  ProcessID ownProcess_;
  Logger log_{"com.tavrinlabs.hovra", "accessibility"};
  GlibWorker worker_{"accessibility"};
  const SystemClock clock_;
  AtspiDesktop atspi_;

  std::mutex xMutex_;
  std::unique_ptr<x11::Connection> display_;  // used under xMutex_
  std::atomic<bool> explainedNoWindow_{false};
  // Windows unmapped by hide() on a bare X server, by process (under xMutex_).
  std::map<ProcessID, std::vector<WindowNumber>> unmapped_;
};

}  // namespace platform::linux_qt
