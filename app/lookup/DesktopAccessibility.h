#pragma once

// This process's one connection to the desktop's accessibility, with the
// screens it maps coordinates through and the reader over it. AT-SPI's
// worker holds GLib's default main context, which only one thread can own,
// so a second connection in the same process would wait for it forever:
// everything that reads other applications goes through this one.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/lookup/AccessibilityReader.h"
#include "platform/Executor.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtScreens.h"

class DesktopAccessibility {
 public:
  // Make it on the main thread once the Qt application exists; the reader
  // answers on `mainThread`, which must outlive it. Keep it to the end of
  // the process: the accessibility worker must not be joined while the Qt
  // application may still be running.
  explicit DesktopAccessibility(platform::Executor& mainThread);
  ~DesktopAccessibility();
  DesktopAccessibility(const DesktopAccessibility&) = delete;
  DesktopAccessibility& operator=(const DesktopAccessibility&) = delete;

 private:
  std::unique_ptr<platform::linux_qt::QtScreens> ownScreens_;
  std::unique_ptr<platform::linux_qt::LinuxAccessibility> ownAccessibility_;
  std::unique_ptr<AccessibilityReader> ownReader_;

 public:
  platform::linux_qt::QtScreens& screens;
  platform::linux_qt::LinuxAccessibility& accessibility;
  AccessibilityReader& reader;

  // The reader's screen pictures on an X11 display: parts of the main
  // display, one pixel a point, this process's windows left out. Any
  // thread; `displayName` names the X display, empty for $DISPLAY.
  static std::function<std::optional<platform::Bitmap>(const platform::Rect&)> screenCapture(
      platform::linux_qt::QtScreens& screens, std::string displayName = {});
};
