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
class ReopeningConnection;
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
// window element with its window's frame, so that the reader tries again.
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
  std::expected<Role, AccessibilityError> role(const AXElement& element) override;
  std::expected<StateSet, AccessibilityError> states(const AXElement& element) override;
  std::expected<std::optional<Rect>, AccessibilityError> extents(const AXElement& element) override;
  std::expected<AXElement, AccessibilityError> parent(const AXElement& element) override;
  std::expected<std::vector<AXElement>, AccessibilityError> children(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> name(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> description(const AXElement& element) override;
  std::expected<std::optional<std::string>, AccessibilityError> placeholderText(const AXElement& element) override;
  std::expected<std::int64_t, AccessibilityError> characterCount(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> text(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> textInRange(const AXElement& element, TextRange range) override;
  std::expected<TextRange, AccessibilityError> characterAtPoint(const AXElement& element, Point topLeft) override;
  std::expected<Rect, AccessibilityError> characterExtents(const AXElement& element, std::int64_t offset) override;
  std::expected<Rect, AccessibilityError> rangeExtents(const AXElement& element, TextRange range) override;
  // Our own windows' Qt answers without the departures of Qt's AT-SPI
  // bridge, so they name no toolkit.
  std::expected<std::string, AccessibilityError> toolkitName(const AXElement& element) override;
  std::expected<TextRange, AccessibilityError> lineAtOffset(const AXElement& element, std::int64_t offset) override;
  std::expected<double, AccessibilityError> currentValue(const AXElement& element) override;
  // Of another application's element (a bare one), on the worker.
  std::expected<AXElement, AccessibilityError> activeWindow(const AXElement& application) override;
  std::expected<AXElement, AccessibilityError> shownWindow(const AXElement& application) override;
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
  // Sends a read to the backend that owns the element: Qt for ours, AT-SPI
  // (on the worker only) for others'; a bare element answers `onBare`.
  template <class T, class OnQt, class OnAtspi, class OnBare>
  std::expected<T, AccessibilityError> route(const AXElement& element, OnQt onQt, OnAtspi onAtspi, OnBare onBare);
  RootPixels rootPixels() const { return RootPixels(layout_()); }
  void explainNoWindow();

  Layout layout_;
  ProcessID ownProcess_;
  Logger log_{"com.tavrinlabs.hovra", "accessibility"};
  GlibWorker worker_{"accessibility"};
  const SystemClock clock_;
  AtspiDesktop atspi_;

  std::mutex xMutex_;
  std::unique_ptr<x11::ReopeningConnection> display_;  // used under xMutex_
  std::atomic<bool> explainedNoWindow_{false};
  // Windows unmapped by hide() on a bare X server, by process (under xMutex_).
  std::map<ProcessID, std::vector<WindowNumber>> unmapped_;
};

}  // namespace platform::linux_qt
