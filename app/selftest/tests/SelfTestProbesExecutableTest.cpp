// The accessibility probes and the copy check as a person runs them: the
// built executable on a private X server, with the test application running
// under the identifier each command names.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/selftest/tests/FixtureApplication.h"
#include "app/selftest/tests/SelfTestHarness.h"
#include "platform/linux/x11/X11SyntheticPointer.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace std::chrono_literals;
using selftest_testing::FixtureApplication;
using selftest_testing::Launch;
using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using selftest_testing::TestDesktop;
using selftest_testing::joined;
using Lines = std::vector<std::string>;

bool has(const Lines& lines, const std::string& start) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(start); });
}

// Runs the executable with `arguments` until `done` holds for its lines (an
// application shows up on the bus a little after its window), at most 60 s;
// hands back the last run.
Outcome runUntil(const TestDesktop& desktop, const PrivateHome& home, const Lines& arguments,
                 const std::function<bool(const Lines&)>& done) {
  Launch launch;
  launch.arguments = arguments;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    Outcome outcome = selftest_testing::run(launch, home, desktop);
    if (outcome.overran || done(outcome.lines) || std::chrono::steady_clock::now() > deadline) return outcome;
    std::this_thread::sleep_for(300ms);
  }
}

// One private X server with the accessibility bus for the tests that need it.
class SelfTestProbesExecutable
    : public selftest_testing::SharedDesktopTest<TestDesktop::Kind::xServerAccessibility> {
 protected:
  bool start(FixtureApplication& application, const std::string& name, const std::string& layout) const {
    return application.start(desktop().environment(), name, layout);
  }

  PrivateHome home;
};

// The probes share the process's one accessibility connection with the
// application model made at launch: a second connection's worker would wait
// forever for GLib's main context, and the probe would never print a line.
TEST_F(SelfTestProbesExecutable, ProbeReadsTheHebrewLabels) {
  FixtureApplication notes;
  ASSERT_TRUE(start(notes, "hovra_exe_notes", selftest_testing::kHebrewLabels));
  // Until every part is read: on a loaded machine an answer that comes late
  // has the reader leave the application alone for a moment, and one probe
  // may miss what the next one reads.
  const Outcome outcome = runUntil(desktop(), home, {"--probe-ax", "hovra_exe_notes"}, [](const Lines& l) {
    return !l.empty() && l.back().starts_with("hovra_exe_notes: read ") && !l.back().ends_with("(0 found)") &&
           has(l, "  read AXStaticText ") && has(l, "  read AXButton ") &&
           std::ranges::any_of(l, [](const std::string& line) { return line.ends_with(" (narrowed)"); });
  });
  selftest_testing::expectEndedCleanly(outcome);
  const Lines& lines = outcome.lines;
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("hovra_exe_notes: read ")) << joined(lines);
  EXPECT_FALSE(lines.back().ends_with("(0 found)")) << joined(lines);
  EXPECT_TRUE(has(lines, "  read AXStaticText ")) << joined(lines);
  EXPECT_TRUE(has(lines, "  read AXButton ")) << joined(lines);
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) { return l.ends_with(" (narrowed)"); }))
      << joined(lines);
}

TEST_F(SelfTestProbesExecutable, SurveyGivesItsHeaderAndRows) {
  FixtureApplication notes;
  ASSERT_TRUE(start(notes, "hovra_exe_notes", selftest_testing::kHebrewLabels));
  const Outcome outcome = runUntil(desktop(), home, {"--survey-ax", "hovra_exe_notes"}, [](const Lines& l) {
    return l.size() > 1 && l[1] != "  (no Hebrew exposed)";
  });
  selftest_testing::expectEndedCleanly(outcome);
  const Lines& lines = outcome.lines;
  ASSERT_GE(lines.size(), 2u) << joined(lines);
  EXPECT_TRUE(lines[0].starts_with("hovra_exe_notes: visited ")) << joined(lines);
  EXPECT_FALSE(lines[0].ends_with("text-position queries: 0")) << joined(lines);
  EXPECT_TRUE(has(lines, "  1x AXStaticText.AXTitle   len=10 size=")) << joined(lines);
  EXPECT_TRUE(has(lines, "  1x AXTextField.AXDescription   len=12 size=")) << joined(lines);
}

TEST_F(SelfTestProbesExecutable, DumpOfAChatApplicationKeepsItsCleanedText) {
  FixtureApplication chat;
  ASSERT_TRUE(start(chat, "desktop.WhatsApp", selftest_testing::kChatLines));
  const Outcome outcome = runUntil(desktop(), home, {"--dump-ax", "desktop.WhatsApp"},
                                   [](const Lines& l) { return has(l, "     kept: "); });
  selftest_testing::expectEndedCleanly(outcome);
  const Lines& lines = outcome.lines;
  EXPECT_TRUE(has(lines, "[")) << joined(lines);
  // Only the line with a mark in front has something taken off, the mark
  // among it; the plain line is kept whole, so it shows no kept line.
  const auto kept = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("     kept: "); });
  ASSERT_NE(kept, lines.end()) << joined(lines);
  ASSERT_NE(kept, lines.begin());
  EXPECT_TRUE((kept - 1)->starts_with("     ‹LRM›א")) << joined(lines);
  EXPECT_EQ(kept->find("‹LRM›"), std::string::npos) << joined(lines);
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("     kept: "); }), 1)
      << joined(lines);
  EXPECT_TRUE(has(lines, "visited ")) << joined(lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "recurring Latin words (count): ");
}

// Tests running at the same time start programs of the same name on X
// servers of their own: one started earlier, with no window here, must not
// be the one surveyed.
TEST_F(SelfTestProbesExecutable, SurveyLooksAtTheInstanceWithAWindowHere) {
  const platform::testing::TestFolder folder;
  const auto sleep = bus_testing::findProgram("sleep");
  ASSERT_TRUE(sleep);
  const std::filesystem::path twin = folder.path() / "elsewhere" / "hovra_exe_twin";
  std::filesystem::create_directories(twin.parent_path());
  std::filesystem::copy_file(*sleep, twin);
  bus_testing::ChildProcess elsewhere({twin.string(), "600"}, {{"DISPLAY", std::nullopt}});
  ASSERT_TRUE(elsewhere.started());

  FixtureApplication notes;
  ASSERT_TRUE(start(notes, "hovra_exe_twin", selftest_testing::kHebrewLabels));
  const Outcome outcome = runUntil(desktop(), home, {"--survey-ax", "hovra_exe_twin"}, [](const Lines& l) {
    return l.size() > 1 && l[1] != "  (no Hebrew exposed)";
  });
  selftest_testing::expectEndedCleanly(outcome);
  const Lines& lines = outcome.lines;
  ASSERT_GE(lines.size(), 2u) << joined(lines);
  EXPECT_TRUE(lines[0].starts_with("hovra_exe_twin: visited ")) << joined(lines);
  EXPECT_TRUE(has(lines, "  1x AXStaticText.AXTitle   len=10 size=")) << joined(lines);
}

TEST_F(SelfTestProbesExecutable, AnIdentifierNotRunning) {
  struct Case {
    std::string option;
    std::string line;
  };
  const Case cases[] = {
      {"--probe-ax", "hovra_nothing_by_this_name: not running"},
      {"--survey-ax", "hovra_nothing_by_this_name: not running"},
      {"--dump-ax", "hovra_nothing_by_this_name is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Launch launch;
    launch.arguments = {c.option, "hovra_nothing_by_this_name"};
    const Outcome outcome = selftest_testing::run(launch, home, desktop());
    selftest_testing::expectEndedCleanly(outcome);
    EXPECT_EQ(outcome.lines, Lines{c.line});
  }
}

TEST(SelfTestProbesWithoutBus, TheProbesAreSkipped) {
  // The test program runs on a desktop with its buses; the probes see an X
  // server but no session bus at all. (A session bus alone is not enough to
  // go without: it starts the accessibility bus when asked.)
  const TestDesktop desktop(TestDesktop::Kind::xServer);
  if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
  FixtureApplication notes;
  ASSERT_TRUE(notes.start(desktop.environment(), "hovra_exe_notes", selftest_testing::kHebrewLabels));
  PrivateHome home;
  for (const char* option : {"--probe-ax", "--survey-ax", "--dump-ax"}) {
    SCOPED_TRACE(option);
    Launch launch;
    launch.arguments = {option, "hovra_exe_notes"};
    launch.environment = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string()},
                          {"AT_SPI_BUS_ADDRESS", std::nullopt}};
    const Outcome outcome = selftest_testing::run(launch, home, desktop);
    selftest_testing::expectEndedCleanly(outcome);
    EXPECT_EQ(outcome.lines, Lines{"hovra_exe_notes: SKIPPED (no accessibility bus)"});
  }
}

const Lines kCopyPassed{
    "plate takes the point under it: true",
    "a far point is not on the plate: true",
    "a click beside the plate copies nothing: true",
    "a click on the plate copies the translation: true",
    "the copy is reported: true",
};

TEST(SelfTestCopyExecutable, PassesOnAnXServerAndPutsThePointerBack) {
  const TestDesktop desktop(TestDesktop::Kind::xServer);
  if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
  auto pointer = platform::linux_qt::X11SyntheticPointer::open(desktop.display());
  ASSERT_TRUE(pointer);
  (*pointer)->warpTo({77, 66});
  PrivateHome home;
  Launch launch;
  launch.arguments = {"--selftest-copy"};
  const Outcome outcome = selftest_testing::run(launch, home, desktop);
  selftest_testing::expectEndedCleanly(outcome);
  EXPECT_EQ(outcome.lines, kCopyPassed);
  EXPECT_EQ((*pointer)->position(), (platform::Point{77, 66}));
}

TEST(SelfTestCopyExecutable, SkippedAloneWhereNoClicksCanBeSent) {
  const auto xvfb = xvfb_testing::findXvfb();
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  xvfb_testing::XvfbServer bare(*xvfb, 640, 480, 24, {"-extension", "XTEST"});
  ASSERT_TRUE(bare.running()) << bare.error();
  struct Case {
    std::string name;
    std::optional<std::string> display;
    std::string line;
  };
  const Case cases[] = {
      {"no display", std::nullopt, "copy check: SKIPPED (this process may not send clicks: no X server)"},
      {"an X server without XTEST", bare.display(),
       "copy check: SKIPPED (this process may not send clicks: no XTEST extension)"},
  };
  PrivateHome home;
  const TestDesktop noDesktop(TestDesktop::Kind::none);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.arguments = {"--selftest-copy"};
    launch.environment = {{"DISPLAY", c.display}};
    const Outcome outcome = selftest_testing::run(launch, home, noDesktop);
    selftest_testing::expectEndedCleanly(outcome);
    EXPECT_EQ(outcome.lines, Lines{c.line});
  }
}

}  // namespace
