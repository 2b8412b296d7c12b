#pragma once

// This process's one connection to the desktop's accessibility, with the
// screens it maps coordinates through and the reader over it. AT-SPI's
// worker holds GLib's default main context, which only one thread can own,
// so a second connection in the same process would wait for it forever:
// everything that reads other applications goes through this one.

#include <functional>
#include <optional>
#include <string>

#include "app/lookup/AccessibilityReader.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtScreens.h"

struct DesktopAccessibility {
  platform::linux_qt::QtScreens& screens;
  platform::linux_qt::LinuxAccessibility& accessibility;
  AccessibilityReader& reader;

  // Made on first use (on the main thread, once the Qt application exists)
  // and kept to the end of the process.
  static DesktopAccessibility& shared();

  // The reader's screen pictures on an X11 display: parts of the main
  // display, one pixel a point, this process's windows left out. Any
  // thread; `displayName` names the X display, empty for $DISPLAY.
  static std::function<std::optional<platform::Bitmap>(const platform::Rect&)> screenCapture(
      platform::linux_qt::QtScreens& screens, std::string displayName = {});
};
