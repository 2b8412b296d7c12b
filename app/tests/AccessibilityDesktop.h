#pragma once

// Test support: a private X server with its own session and accessibility
// buses, this test process a Qt application on it, and the accessibility
// backend and reader as the application makes them. Shared by the tests that
// read other applications started on it.

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/lookup/AccessibilityReader.h"
#include "app/lookup/DesktopAccessibility.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

namespace ax_testing {

using bus_testing::AccessibilityBus;
using platform::linux_qt::LinuxAccessibility;
using platform::linux_qt::QtMainThread;

// The server's one screen, in pixels (points here).
constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

// A private X server with its own session and accessibility buses, this
// process a Qt application on it, and the reader as the application makes
// it. One for the whole process: Qt allows one application object.
struct Desktop {
  std::unique_ptr<xvfb_testing::XvfbServer> server;
  std::unique_ptr<AccessibilityBus> bus;
  std::unique_ptr<QApplication> app;
  platform::linux_qt::QtMainThread mainThread;
  std::unique_ptr<platform::linux_qt::QtScreens> screens;
  std::unique_ptr<LinuxAccessibility> accessibility;
  std::unique_ptr<AccessibilityReader> reader;
  std::string missing;  // a program that is not installed
  std::string problem;  // anything else that went wrong

  // Takes the desktop down before the process ends, while Qt's own statics
  // still live: the application object must go first.
  struct Teardown : ::testing::Environment {
    void TearDown() override { shared().close(); }
  };

  void close() {
    reader.reset();
    accessibility.reset();
    screens.reset();
    app.reset();
    bus.reset();
    server.reset();
  }

  static Desktop& shared() {
    static Desktop d = [] {
      ::testing::AddGlobalTestEnvironment(new Teardown);
      Desktop d;
      const auto xvfb = xvfb_testing::findXvfb();
      if (!xvfb) {
        d.missing = "Xvfb is not installed";
        return d;
      }
      for (const char* program : {"dbus-daemon", "at-spi-bus-launcher", "dbus-send"}) {
        if (!bus_testing::findProgram(program)) {
          d.missing = std::string(program) + " is not installed";
          return d;
        }
      }
      d.server = std::make_unique<xvfb_testing::XvfbServer>(*xvfb, screenWidth, screenHeight, 24);
      if (!d.server->running()) {
        d.problem = d.server->error();
        return d;
      }
      d.bus = std::make_unique<AccessibilityBus>(d.server->display());
      if (!d.bus->running()) {
        d.problem = d.bus->error();
        return d;
      }
      d.bus->applyToThisProcess();
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("QT_NO_GLIB", "1", 1);
      static int argc = 1;
      static char name[] = "hovra_app_tests";
      static char* argv[] = {name, nullptr};
      d.app = std::make_unique<QApplication>(argc, argv);
      d.screens = std::make_unique<platform::linux_qt::QtScreens>();
      d.accessibility = std::make_unique<LinuxAccessibility>([s = d.screens.get()] { return s->x11Displays(); },
                                                             d.server->display());
      LinuxAccessibility* ax = d.accessibility.get();
      AccessibilityReader::System system{*ax, *d.screens, ax->worker(), d.mainThread,
                                         [] { return QtMainThread::isCurrent(); },
                                         [ax](platform::Duration duration) { ax->sleep(duration); }};
      system.captureScreen = DesktopAccessibility::screenCapture(*d.screens, d.server->display());
      d.reader = std::make_unique<AccessibilityReader>(std::move(system));
      return d;
    }();
    return d;
  }
};

}  // namespace ax_testing
