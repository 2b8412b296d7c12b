// The application as a user starts it, meeting what a machine may have in
// store for it: no display at all, something other than a file where its
// autostart entry lives, a defaults file grown far past any settings.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/selftest/tests/SelfTestHarness.h"
#include "platform/DefaultsStore.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"

namespace {

using namespace std::chrono_literals;
using selftest_testing::Environment;
using selftest_testing::Launch;
using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using selftest_testing::TestDesktop;

TEST(LaunchWithoutDisplay, EndsWithOneSentenceAndStatusOne) {
  PrivateHome home;
  const TestDesktop none(TestDesktop::Kind::none);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    Environment environment;
    std::string says;
  } cases[] = {
      {"a plain launch", {}, {}, "Hovra cannot start: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"},
      // The option rules read a command without its value as no command.
      {"a command missing its value", {"--probe-ax"}, {},
       "Hovra cannot start: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"},
      {"an X display that does not answer", {"--settings", "general"}, {{"DISPLAY", ":7731"}},
       "Hovra cannot start: the X display \":7731\" does not answer.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.arguments = c.arguments;
    launch.environment = c.environment;
    launch.limit = 60s;
    const Outcome outcome = selftest_testing::run(launch, home, none);
    EXPECT_FALSE(outcome.overran);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.standardError, c.says);
    EXPECT_TRUE(outcome.lines.empty()) << selftest_testing::joined(outcome.lines);
  }
}

// A normal launch on a private X server without a tray, standard error mixed
// into what the test reads, until the settings window it opens for want of a
// tray says the launch went through; then it is asked to end.
std::string launchUntilStarted(const PrivateHome& home, const TestDesktop& desktop, bool* started) {
  Environment environment = home.environment();
  for (const auto& [name, value] : desktop.environment()) environment[name] = value;
  bus_testing::ChildProcess hovra({HOVRA_APP_EXECUTABLE}, environment, bus_testing::ChildProcess::Errors::intoOutput);
  std::string output;
  *started = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!*started && std::chrono::steady_clock::now() < deadline) {
    const auto line = hovra.readLine(1s);
    if (!line) continue;
    output += *line + "\n";
    *started = line->find("no system tray on this desktop") != std::string::npos;
  }
  ::kill(hovra.pid(), SIGTERM);
  EXPECT_EQ(hovra.wait(30s), 0) << output;
  return output;
}

TEST(LaunchOverStrangeFiles, StartsAndSaysWhyItIgnoredWhatIsNoFileOfItsOwn) {
  const TestDesktop desktop(TestDesktop::Kind::xServer);
  if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
  const struct {
    const char* name;
    void (*make)(const std::filesystem::path& entry);
    const char* says;
  } cases[] = {
      {"a FIFO", [](const std::filesystem::path& e) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); },
       " is not a regular file (it is a FIFO)"},
      {"a link to /dev/zero", [](const std::filesystem::path& e) { std::filesystem::create_symlink("/dev/zero", e); },
       " is not a regular file (it is a symbolic link to a device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    const std::filesystem::path entry = home.config() / "autostart" / "com.tavrinlabs.hovra.desktop";
    std::filesystem::create_directories(entry.parent_path());
    c.make(entry);
    // And a defaults file far larger than settings ever fill, whose keys
    // would make every start slow: it is set aside, and the launch goes on
    // with settings anew.
    std::filesystem::create_directories(home.defaultsFile().parent_path());
    {
      std::ofstream huge(home.defaultsFile(), std::ios::binary);
      huge << R"({"format": 1, "values": {)";
      for (int i = 0; i < 200000; ++i) huge << "\"key" << i << R"(": {"integer": )" << i << "}, ";
      huge << R"("isEnabled": {"bool": false}}})";
    }
    ASSERT_GT(std::filesystem::file_size(home.defaultsFile()), platform::JsonFileDefaultsStore::kMaxFileBytes);

    bool started = false;
    const auto began = std::chrono::steady_clock::now();
    const std::string output = launchUntilStarted(home, desktop, &started);
    EXPECT_TRUE(started) << output;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 50s) << output;
    EXPECT_NE(output.find("ignored the autostart entry: " + entry.string() + c.says), std::string::npos) << output;
    EXPECT_NE(output.find("cannot be read (it is larger than 4 MiB); moved it aside as "), std::string::npos)
        << output;
    // What stood at the entry's path stands there still.
    EXPECT_NE(std::filesystem::symlink_status(entry).type(), std::filesystem::file_type::regular);
  }
}

}  // namespace
