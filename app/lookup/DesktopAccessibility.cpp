#include "app/lookup/DesktopAccessibility.h"

#include "platform/linux/QtMainThread.h"

DesktopAccessibility& DesktopAccessibility::shared() {
  // Never destroyed: the accessibility worker must not be joined while the
  // Qt application may still be running.
  static DesktopAccessibility* const instance = [] {
    using namespace platform::linux_qt;
    auto* screens = new QtScreens;
    auto* accessibility = new LinuxAccessibility([screens] { return screens->x11Displays(); });
    auto* reader = new AccessibilityReader(AccessibilityReader::System{
        *accessibility, *screens, accessibility->worker(), QtMainThread::shared(), QtMainThread::isCurrent,
        [accessibility](platform::Duration duration) { accessibility->sleep(duration); }});
    return new DesktopAccessibility{*screens, *accessibility, *reader};
  }();
  return *instance;
}
