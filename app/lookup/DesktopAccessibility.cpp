#include "app/lookup/DesktopAccessibility.h"

#include <cmath>
#include <memory>

#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"

DesktopAccessibility& DesktopAccessibility::shared() {
  // Never destroyed: the accessibility worker must not be joined while the
  // Qt application may still be running.
  static DesktopAccessibility* const instance = [] {
    using namespace platform::linux_qt;
    auto* screens = new QtScreens;
    auto* accessibility = new LinuxAccessibility([screens] { return screens->x11Displays(); });
    AccessibilityReader::System system{
        *accessibility, *screens, accessibility->worker(), QtMainThread::shared(), QtMainThread::isCurrent,
        [accessibility](platform::Duration duration) { accessibility->sleep(duration); }};
    system.captureScreen = screenCapture(*screens);
    auto* reader = new AccessibilityReader(std::move(system));
    return new DesktopAccessibility{*screens, *accessibility, *reader};
  }();
  return *instance;
}

std::function<std::optional<platform::Bitmap>(const platform::Rect&)> DesktopAccessibility::screenCapture(
    platform::linux_qt::QtScreens& screens, std::string displayName) {
  using platform::linux_qt::X11ScreenCaptureService;
  auto service = std::make_shared<X11ScreenCaptureService>([&screens] { return screens.x11Displays(); },
                                                          std::move(displayName));
  const platform::ProcessID own = platform::currentProcessID();
  return [service, &screens, own](const platform::Rect& area) -> std::optional<platform::Bitmap> {
    const auto all = screens.screens();
    if (all.empty() || !all.front().displayID) return std::nullopt;
    platform::CaptureRequest request;
    request.display = *all.front().displayID;
    request.sourceRect = area;
    request.pixelWidth = int(std::lround(area.width));
    request.pixelHeight = int(std::lround(area.height));
    request.excludedApplications = {own};
    auto picture = service->capture(request);
    if (!picture) return std::nullopt;
    return std::move(*picture);
  };
}
