/*
 * Builds the screens, the accessibility connection and the reader, each from the ones before it,
 * and makes the function that takes the reader's screen pictures. The reader works on the
 * connection's worker and answers on the main thread's executor. Both the connection and the
 * picture function ask the screens for the X11 displays at the time they need them.
 */
#include "app/lookup/DesktopAccessibility.h"

#include <cmath>
#include <memory>

#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"

namespace {

// The reader keeps references to both objects, and its sleep goes through the accessibility
// connection, so both must outlive it.
std::unique_ptr<AccessibilityReader> makeReader(platform::linux_qt::QtScreens& screens,
                                                platform::linux_qt::LinuxAccessibility& accessibility,
                                                platform::Executor& mainThread) {
  using platform::linux_qt::QtMainThread;
  AccessibilityReader::System system{
      accessibility, screens, accessibility.worker(), mainThread, QtMainThread::isCurrent,
      [&accessibility](platform::Duration duration) { accessibility.sleep(duration); }};
  system.captureScreen = DesktopAccessibility::screenCapture(screens);
  return std::make_unique<AccessibilityReader>(std::move(system));
}

}  // namespace

// Members are initialised in the order the class declares them, so the owned objects exist before
// the public references bind to them.
DesktopAccessibility::DesktopAccessibility(platform::Executor& mainThread)
    : ownScreens_(std::make_unique<platform::linux_qt::QtScreens>()),
      ownAccessibility_(std::make_unique<platform::linux_qt::LinuxAccessibility>(
          [screens = ownScreens_.get()] { return screens->x11Displays(); })),
      ownReader_(makeReader(*ownScreens_, *ownAccessibility_, mainThread)),
      screens(*ownScreens_),
      accessibility(*ownAccessibility_),
      reader(*ownReader_) {}

DesktopAccessibility::~DesktopAccessibility() = default;

std::function<std::optional<platform::Bitmap>(const platform::Rect&)> DesktopAccessibility::screenCapture(
    platform::linux_qt::QtScreens& screens, std::string displayName) {
  using platform::linux_qt::X11ScreenCaptureService;
  // Shared because std::function copies its target: every copy of the returned function uses this
  // one service.
  auto service = std::make_shared<X11ScreenCaptureService>([&screens] { return screens.x11Displays(); },
                                                          std::move(displayName));
  const platform::ProcessID own = platform::currentProcessID();
  return [service, &screens, own](const platform::Rect& area) -> std::optional<platform::Bitmap> {
    const auto all = screens.screens();
    if (all.empty() || !all.front().displayID) return std::nullopt;
    platform::CaptureRequest request;
    request.display = *all.front().displayID;
    request.sourceRect = area;
    // Rounded to whole pixels: an area 10.6 points wide asks for 11.
    request.pixelWidth = int(std::lround(area.width));
    request.pixelHeight = int(std::lround(area.height));
    request.excludedApplications = {own};
    auto picture = service->capture(request);
    if (!picture) return std::nullopt;
    return std::move(*picture);
  };
}
