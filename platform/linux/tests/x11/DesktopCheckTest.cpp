// What the desktop offers, asked of a private X server and private buses.
// Each test runs in a process of its own (ctest), so each may set the
// environment and make its own session-bus connection.

#include "platform/linux/DesktopCheck.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A server that refuses this client (it wants a cookie the client lacks)
// does not answer, and asking it leaves nothing on standard error: the
// commands' reports stay the only output.
TEST(DesktopCheck, AServerThatRefusesTheClientDoesNotAnswerAndSaysNothing) {
  const auto program = xvfb_testing::findXvfb();
  if (!program) GTEST_SKIP() << "no Xvfb here";
  platform::testing::TestFolder folder;
  const auto cookies = folder.path() / "cookies";
  {
    // One entry for display 0 of family "local" is enough to make the server
    // demand authorisation; what it holds does not matter.
    std::ofstream out(cookies, std::ios::binary);
    const std::string host = "nowhere";
    const std::string number = "0";
    const std::string method = "MIT-MAGIC-COOKIE-1";
    const std::string secret(16, '\x5a');
    const auto field = [&out](const std::string& text) {
      out.put(static_cast<char>(text.size() >> 8)).put(static_cast<char>(text.size() & 0xff)) << text;
    };
    out.put('\x01').put('\x00');
    field(host);
    field(number);
    field(method);
    field(secret);
  }
  xvfb_testing::XvfbServer server(*program, 320, 240, 24, {"-auth", cookies.string()});
  if (!server.running()) GTEST_SKIP() << "Xvfb did not start with -auth";
  ::setenv("XAUTHORITY", (folder.path() / "none").c_str(), 1);

  const auto errors = folder.path() / "stderr";
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  const bool answers = platform::linux_qt::xServerAnswers(server.display());
  ::dup2(saved, STDERR_FILENO);
  ::close(file);
  ::close(saved);
  EXPECT_FALSE(answers);
  EXPECT_EQ(std::filesystem::file_size(errors), 0u);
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
      // No compositor listens at that name: nothing to draw on.
      {"Wayland alone, no compositor", std::nullopt, "wayland-hovra-none", false},
      {"Wayland alone, a compositor", std::nullopt, "wayland-hovra-test", true},
  };
  // A socket that listens stands in for the compositor.
  platform::testing::TestFolder runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (runtime.path() / "wayland-hovra-test").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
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
  ::close(listening);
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
