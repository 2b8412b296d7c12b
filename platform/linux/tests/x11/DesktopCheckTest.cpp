// What the desktop offers, asked of a private X server and private buses.
// Each test runs in a process of its own (ctest), so each may set the
// environment and make its own session-bus connection.

#include "platform/linux/DesktopCheck.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/testing/TestFolder.h"

namespace {

using platform::linux_qt::DesktopNeeds;
using platform::linux_qt::desktopLacks;

std::unique_ptr<xvfb_testing::XvfbServer> startServer() {
  const auto program = xvfb_testing::findXvfb();
  if (!program) return nullptr;
  auto server = std::make_unique<xvfb_testing::XvfbServer>(*program, 320, 240, 24);
  if (!server->running()) return nullptr;
  return server;
}

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

TEST(DesktopCheck, AnXServerAnswersOnlyWhereOneRuns) {
  const auto server = startServer();
  if (!server) GTEST_SKIP() << "no Xvfb here";
  EXPECT_TRUE(platform::linux_qt::xServerAnswers(server->display()));
  EXPECT_FALSE(platform::linux_qt::xServerAnswers(""));
  EXPECT_FALSE(platform::linux_qt::xServerAnswers(":4093"));
  EXPECT_FALSE(platform::linux_qt::xServerAnswers("not a display"));
}

TEST(DesktopCheck, TheDisplayRuleLooksAtBothVariables) {
  const auto server = startServer();
  if (!server) GTEST_SKIP() << "no Xvfb here";
  struct Case {
    std::string name;
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    bool expected;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, false},
      {"both empty", "", "", false},
      {"a server that answers", server->display(), std::nullopt, true},
      {"a server that does not answer", ":4093", std::nullopt, false},
      {"a server that does not answer beside Wayland", ":4093", "wayland-0", false},
      {"Wayland alone", std::nullopt, "wayland-0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto set = [](const char* name, const std::optional<std::string>& value) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    };
    set("DISPLAY", c.display);
    set("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(platform::linux_qt::hasDisplay(), c.expected);
  }
}

TEST(DesktopCheck, NamesAMissingXServer) {
  ::unsetenv("DISPLAY");
  EXPECT_EQ(desktopLacks({.xServer = true}), "no X server answers");
  EXPECT_EQ(desktopLacks({.xTest = true}), "no X server answers");
  EXPECT_EQ(desktopLacks({}), std::nullopt);
}

TEST(DesktopCheck, XvfbHasTheTestExtension) {
  const auto server = startServer();
  if (!server) GTEST_SKIP() << "no Xvfb here";
  ::setenv("DISPLAY", server->display().c_str(), 1);
  EXPECT_EQ(desktopLacks({.xServer = true, .xTest = true}), std::nullopt);
}

TEST(DesktopCheck, NoSessionBusMeansNoAccessibilityBus) {
  // (A session bus of the machine's kind starts the accessibility bus on
  // demand, where at-spi2-core is installed: then it answers.)
  const platform::testing::TestFolder folder;
  const std::string nowhere = "unix:path=" + (folder.path() / "no-bus").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
  application();
  EXPECT_EQ(desktopLacks({.accessibilityBus = true}), "no accessibility bus answers");
}

TEST(DesktopCheck, TheAccessibilityBusAnswers) {
  const auto server = startServer();
  if (!server) GTEST_SKIP() << "no Xvfb here";
  bus_testing::AccessibilityBus bus(server->display());
  if (!bus.running()) GTEST_SKIP() << bus.error();
  bus.applyToThisProcess();
  application();
  EXPECT_EQ(desktopLacks({.xServer = true, .xTest = true, .accessibilityBus = true}), std::nullopt);
}

}  // namespace
