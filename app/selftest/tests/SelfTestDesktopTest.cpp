// The probes and the copy test on a private X server with a private
// accessibility bus, against the test application started as another
// process under the names the tests need.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "app/lookup/AccessibilityReader.h"
#include "app/overlay/tests/GuiTestSupport.h"
#include "app/selftest/AccessibilityProbes.h"
#include "app/selftest/CopyCheck.h"
#include "app/selftest/tests/FixtureApplication.h"
#include "app/tests/AccessibilityDesktop.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/X11SyntheticPointer.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using namespace std::chrono_literals;
using bus_testing::AccessibilityBus;
using bus_testing::ChildProcess;
using platform::linux_qt::LinuxAccessibility;

namespace {

using ax_testing::Desktop;
using ax_testing::screenHeight;

// The probes' parts on the test desktop, printing into `lines`.
SelfTest::ProbeParts probeParts(Desktop& desktop, std::vector<std::string>& lines) {
  // The callbacks keep this raw pointer and a reference to `lines`, so both the desktop and the
  // vector must outlive the returned parts.
  LinuxAccessibility* ax = desktop.accessibility.get();
  return SelfTest::ProbeParts{
      .accessibility = *ax,
      .reader = *desktop.reader,
      .onAccessibilityThread =
          [ax](const std::function<void()>& job) {
            // This turns the worker's queue into a plain call: the job is posted, and the caller
            // waits on the promise until it has run. The captures by reference are valid only
            // because this function does not return before the job is done.
            std::promise<void> done;
            ax->worker().post([&] {
              job();
              done.set_value();
            });
            done.get_future().wait();
          },
      .sleep = [](platform::Duration d) { std::this_thread::sleep_for(d); },
      .mainDisplayHeight = [] { return double(screenHeight); },
      .accessibilityBus = [ax] { return ax->busConnected(); },
      .print = [&lines](std::string_view line) { lines.emplace_back(line); },
  };
}

// The test application started on the test desktop's bus.
struct NamedApplication : selftest_testing::FixtureApplication {
  // Starting with the bus's own environment puts the application on the private accessibility bus,
  // where the probes look for it by `name`. `layout` is the JSON that describes its window.
  bool start(const AccessibilityBus& bus, const std::string& name, const std::string& layout) {
    return FixtureApplication::start(bus.environment(), name, layout);
  }
};

using selftest_testing::kHebrewLabels;

class SelfTestDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A desktop that lacks something it needs skips the test, while one that ran into a problem
    // fails it. Either way SetUp returns early and the test body does not run, so `desktop` is set
    // whenever a body uses it.
    Desktop& d = Desktop::shared();
    if (!d.missing.empty()) GTEST_SKIP() << d.missing;
    ASSERT_TRUE(d.problem.empty()) << d.problem;
    desktop = &d;
  }

  // Runs a probe until what it printed is `done`, at most 60 s: the
  // application shows up on the bus a little after its window, and on a
  // loaded machine an answer of it that comes late has the reader leave it
  // alone for a moment, so that one probe may miss what the next one reads.
  std::vector<std::string> runUntil(const std::function<void(const SelfTest::ProbeParts&)>& probe,
                                    const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The probe runs at least once. When time runs out, the lines of the last round are returned
    // as they are, so a test has to repeat its conditions as expectations; returning does not mean
    // that `done` held.
    do {
      // Each round starts empty, so the result comes from one single run of the probe and not from
      // several pieced together.
      lines.clear();
      probe(probeParts(*desktop, lines));
      // The deadline is looked at only between rounds, so a slow probe can run past the 60
      // seconds.
      if (done(lines)) break;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

  // True if some line begins with `start`. What follows the prefix stays unchecked, which suits
  // lines that end in sizes or counts.
  static bool has(const std::vector<std::string>& lines, const std::string& start) {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(start); });
  }

  // Not owned: it points at the shared desktop, which the tests of this fixture use one after
  // another.
  Desktop* desktop = nullptr;
};

// Puts the whole output into a failure message, one printed line to a row.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST_F(SelfTestDesktop, ProbeReadsTheHebrewLabelsOfAnotherApplication) {
  NamedApplication notes;
  ASSERT_TRUE(notes.start(*desktop->bus, "hovra_notes", kHebrewLabels));
  const auto lines = runUntil(
      [](const SelfTest::ProbeParts& parts) { SelfTest::probeAX(parts, "hovra_notes", std::vector<std::string>{}); },
      [](const std::vector<std::string>& l) {
        // The emptiness check comes first because back() needs a last line. The other conditions
        // are those expected below, so a round in which the application was only partly readable
        // is tried again.
        return !l.empty() && !l.back().ends_with("(0 found)") && has(l, "  read AXStaticText ") &&
               has(l, "  read AXButton ") &&
               std::ranges::any_of(l, [](const std::string& line) { return line.ends_with(" (narrowed)"); });
      });
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("hovra_notes: read ")) << joined(lines);
  EXPECT_FALSE(lines.back().ends_with("(0 found)")) << joined(lines);
  EXPECT_TRUE(has(lines, "  read AXStaticText ")) << joined(lines);
  EXPECT_TRUE(has(lines, "  read AXButton ")) << joined(lines);
  // The text area's paragraph under the pointer (its lines fill the width)
  // is less than its whole text.
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) { return l.ends_with(" (narrowed)"); }))
      << joined(lines);

  // The window the layout made, as the probe saw it: build/renders/.
  const auto renders = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "renders";
  // Two steps up from the test's own binary and then into "renders": a binary at build/bin/test
  // gives build/renders. It is taken from the binary's real path, so the folder the test was
  // started from does not matter.
  std::filesystem::create_directories(renders);
  // The fixture application draws its own window into the file on this command. Waiting for its
  // answer keeps it from being closed before the picture is written.
  ASSERT_TRUE(notes.process->write("render " + (renders / "selftest-layout.png").string()));
  EXPECT_TRUE(notes.says("rendered"));
}

TEST_F(SelfTestDesktop, SurveyCountsWhereTheHebrewIs) {
  NamedApplication notes;
  ASSERT_TRUE(notes.start(*desktop->bus, "hovra_notes", kHebrewLabels));
  // The size is checked before l[1] is read. A second line saying that no Hebrew is exposed means
  // the widgets cannot be read yet, so the survey is run again.
  const auto lines = runUntil([](const SelfTest::ProbeParts& parts) { SelfTest::surveyAX(parts, "hovra_notes"); },
                              [](const std::vector<std::string>& l) { return l.size() > 1 && l[1] != "  (no Hebrew exposed)"; });
  ASSERT_GE(lines.size(), 2u) << joined(lines);
  EXPECT_TRUE(lines[0].starts_with("hovra_notes: visited ")) << joined(lines);
  // A count of zero would mean the survey found its text without asking for text at a position,
  // the way of reading that this checks is in use.
  EXPECT_FALSE(lines[0].ends_with("text-position queries: 0")) << joined(lines);
  // The prefix fixes the count, the role, the attribute and the length, and stops at "size="
  // because the measures that follow depend on fonts and style.
  EXPECT_TRUE(has(lines, "  1x AXStaticText.AXTitle   len=10 size=")) << joined(lines);
  // Qt gives a line field's placeholder as its description.
  EXPECT_TRUE(has(lines, "  1x AXTextField.AXDescription   len=12 size=")) << joined(lines);
}

TEST_F(SelfTestDesktop, DumpOfAChatApplicationShowsWhatTheCleanUpKeeps) {
  NamedApplication chat;
  ASSERT_TRUE(chat.start(*desktop->bus, "desktop.WhatsApp", selftest_testing::kChatLines));
  // The summary comes after the listing, so more than two lines means that there was some content
  // to show.
  const auto lines = runUntil([](const SelfTest::ProbeParts& parts) { SelfTest::dumpAX(parts, "desktop.WhatsApp"); },
                              [](const std::vector<std::string>& l) { return l.size() > 2; });
  EXPECT_TRUE(has(lines, "[")) << joined(lines);
  EXPECT_TRUE(has(lines, "     kept: ")) << joined(lines);
  EXPECT_TRUE(has(lines, "visited ")) << joined(lines);
  ASSERT_FALSE(lines.empty());
  // The whole line is compared, so nothing may follow the colon: these chat lines leave no Latin
  // word that recurs.
  EXPECT_EQ(lines.back(), "recurring Latin words (count): ");
}

TEST_F(SelfTestDesktop, ProbesOfAnApplicationNotRunning) {
  // One round is enough, since nothing has to appear first. The three calls share one vector, so
  // their lines stand in the order of the calls; the dump words its answer a little differently
  // from the other two.
  std::vector<std::string> lines;
  const SelfTest::ProbeParts parts = probeParts(*desktop, lines);
  SelfTest::probeAX(parts, "hovra_nothing_by_this_name", std::vector<std::string>{});
  SelfTest::surveyAX(parts, "hovra_nothing_by_this_name");
  SelfTest::dumpAX(parts, "hovra_nothing_by_this_name");
  EXPECT_EQ(lines, (std::vector<std::string>{"hovra_nothing_by_this_name: not running",
                                             "hovra_nothing_by_this_name: not running",
                                             "hovra_nothing_by_this_name is not running"}));
}

TEST_F(SelfTestDesktop, HideUnhideAndActivateOnABareServer) {
  NamedApplication first;
  NamedApplication second;
  // Two empty windows, offset by 50 in each direction, give two processes whose order from front
  // to back can be compared.
  ASSERT_TRUE(first.start(*desktop->bus, "hovra_first", R"({"x": 100, "y": 100, "widgets": []})"));
  ASSERT_TRUE(second.start(*desktop->bus, "hovra_second", R"({"x": 150, "y": 150, "widgets": []})"));
  LinuxAccessibility& ax = *desktop->accessibility;
  const auto firstProcess = ax.runningApplications("hovra_first");
  const auto secondProcess = ax.runningApplications("hovra_second");
  // Exactly one process must carry each name, or index 0 below could stand for the wrong one.
  ASSERT_EQ(firstProcess.size(), 1u);
  ASSERT_EQ(secondProcess.size(), 1u);
  // Front to back, the owners of the windows on screen.
  const auto owners = [&] {
    // A window without a known owner is listed as 0 instead of being left out, so it still counts
    // when the front window is looked at.
    std::vector<platform::ProcessID> list;
    for (const auto& w : ax.onScreenWindows()) list.push_back(w.ownerPID.value_or(0));
    return list;
  };
  // Window changes reach the server some time after the call that asks for them, so the list is
  // polled for up to 20 seconds. The last check after the loop counts a change that came in right
  // at the deadline.
  const auto waitFor = [&](const std::function<bool(const std::vector<platform::ProcessID>&)>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!holds(owners()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return holds(owners());
  };
  // Gives back a condition for waitFor. The process is captured by value because the parameter is
  // gone by the time the condition runs.
  const auto shown = [](platform::ProcessID p) {
    return [p](const std::vector<platform::ProcessID>& l) { return std::ranges::find(l, p) != l.end(); };
  };

  // The window has to be seen first; otherwise the wait for it to be hidden could succeed before
  // it had ever appeared.
  ASSERT_TRUE(waitFor(shown(firstProcess[0])));
  ASSERT_TRUE(ax.hide(firstProcess[0]));
  EXPECT_TRUE(waitFor([&](const auto& l) { return !shown(firstProcess[0])(l); })) << "hidden";
  ASSERT_TRUE(ax.unhide(firstProcess[0]));
  EXPECT_TRUE(waitFor(shown(firstProcess[0]))) << "shown again";
  ASSERT_TRUE(ax.activate(firstProcess[0]));
  EXPECT_TRUE(waitFor([&](const auto& l) { return !l.empty() && l.front() == firstProcess[0]; })) << "in front";
  // Bringing the second window forward after the first shows that the order follows activate,
  // whichever window happened to be in front at the start.
  ASSERT_TRUE(ax.activate(secondProcess[0]));
  EXPECT_TRUE(waitFor([&](const auto& l) { return !l.empty() && l.front() == secondProcess[0]; })) << "in front";
}

TEST_F(SelfTestDesktop, CopyCheckPassesAndPutsThePointerBack) {
  // A separate connection to the test server places the pointer at a known point beforehand and
  // reads it again after the check.
  auto pointer = platform::linux_qt::X11SyntheticPointer::open(desktop->server->display());
  ASSERT_TRUE(pointer);
  (*pointer)->warpTo({77, 66});
  std::vector<std::string> lines;
  // The check reports both through its lines and through its result, 0 for success. The list below
  // fixes the order of the steps as well as their outcome.
  EXPECT_EQ(SelfTest::copyCheck([&](std::string_view line) { lines.emplace_back(line); }), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "plate takes the point under it: true",
                       "a far point is not on the plate: true",
                       "a click beside the plate copies nothing: true",
                       "a click on the plate copies the translation: true",
                       "the copy is reported: true",
                   }));
  // The check has to move the pointer in order to click, so finding it at 77, 66 again shows that
  // the old position was saved and put back.
  EXPECT_EQ((*pointer)->position(), (platform::Point{77, 66}));
}

TEST_F(SelfTestDesktop, ClipboardOfAnotherClientComesBackTextAndPicture) {
  NamedApplication holder;
  ASSERT_TRUE(holder.start(*desktop->bus, "hovra_holder", R"({"widgets": []})"));
  // Each row is the command that makes the holder take the clipboard and the answer it must give
  // once the content has been restored. The text mixes Hebrew and Latin letters, so a wrong
  // encoding on the way would show.
  for (const auto& [command, answer] :
       {std::pair<std::string, std::string>{"clipboard-text שלום clipboard", "clipboard text שלום clipboard"},
        {"clipboard-image", "clipboard image 40x30"}}) {
    holder.process->write(command);
    ASSERT_TRUE(holder.says("clipboard held"));
    // The new owner may take a moment to reach the server.
    const bool picture = command == "clipboard-image";
    std::unique_ptr<QMimeData> saved;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      // Qt learns of a new clipboard owner through its event loop, so without this each round
      // would look at the same old state.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Saving afresh each round drops an incomplete copy from the round before.
      saved = SelfTest::saveClipboard();
      // Whole content, not just its formats: under load a fetch from the holder
      // can time out and leave a format without its data.
      if (saved && (picture ? saved->hasImage() : saved->hasText() && !saved->hasImage() &&
                                                      saved->text() == QStringLiteral("שלום clipboard")))
        break;
      // Running out of time only ends the loop. The checks that follow decide whether what was
      // saved will do.
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(saved) << command;
    if (picture) {
      ASSERT_EQ(qvariant_cast<QImage>(saved->imageData()).size(), QSize(40, 30))
          << saved->formats().join(' ').toStdString();
    }
    // Asks the holder what the clipboard holds until it answers `wanted` or
    // the time is up; our event loop serves its request meanwhile.
    const auto holderSees = [&](const std::string& wanted) {
      std::optional<std::string> last;
      const auto until = std::chrono::steady_clock::now() + 30s;
      do {
        // Until the holder has fetched it, clipboard content set here lives in this process, which
        // must answer the holder's request from its event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        holder.process->write("clipboard?");
        std::promise<std::optional<std::string>> heard;
        // readLine blocks, so it runs on a thread of its own. If this thread waited for the answer
        // directly, the holder would be waiting for clipboard data from here while this process
        // waited for the holder, until the 30 seconds ran out.
        std::thread reader([&] { heard.set_value(holder.process->readLine(30s)); });
        auto future = heard.get_future();
        while (future.wait_for(10ms) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The thread uses `heard` by reference, so it has to end before this round's variables go
        // out of scope.
        reader.join();
        // An empty value means the holder gave no line, and the loop then ends instead of asking
        // again.
        last = future.get();
      } while (last && *last != wanted && std::chrono::steady_clock::now() < until);
      return last;
    };
    // Something else takes the clipboard first, as the copy check's click
    // does, and the holder has seen it: each change of owner then carries a
    // later time than the one before, which X needs to tell them apart.
    QGuiApplication::clipboard()->setText("hovra-copy-test");
    ASSERT_EQ(holderSees("clipboard text hovra-copy-test"), "clipboard text hovra-copy-test") << command;
    // The saved content is handed over here, so `saved` is empty afterwards and the comparison
    // goes by the holder's answer alone.
    SelfTest::restoreClipboard(std::move(saved));
    const std::optional<std::string> last = holderSees(answer);
    EXPECT_EQ(last, answer) << command;
  }
}

TEST(SelfTestClicks, OffscreenTheCopyCheckIsSkippedAlone) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  // The case holds only on Qt's offscreen platform, so that is asserted before the check runs.
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  std::vector<std::string> lines;
  // A skipped check returns 0 just as a passed one does; only the printed line tells the two
  // apart.
  EXPECT_EQ(SelfTest::copyCheck([&](std::string_view line) { lines.emplace_back(line); }), 0);
  EXPECT_EQ(lines, std::vector<std::string>{"copy check: SKIPPED (this process may not send clicks: no X server)"});
}

TEST(SelfTestClicks, AServerWithoutXTestCannotTakeClicks) {
  const auto xvfb = xvfb_testing::findXvfb();
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  // This X server runs but has the XTEST extension switched off, so a connection succeeds and only
  // the sending of clicks is impossible.
  xvfb_testing::XvfbServer bare(*xvfb, 320, 240, 24, {"-extension", "XTEST"});
  ASSERT_TRUE(bare.running()) << bare.error();
  const auto opened = platform::linux_qt::X11SyntheticPointer::open(bare.display());
  ASSERT_FALSE(opened);
  EXPECT_EQ(platform::linux_qt::X11SyntheticPointer::reason(opened.error()), "no XTEST extension");
  // No server is expected at this display number, so the failure comes earlier, at the connection,
  // and must carry a different reason from the one above.
  const auto none = platform::linux_qt::X11SyntheticPointer::open(":65000");
  ASSERT_FALSE(none);
  EXPECT_EQ(platform::linux_qt::X11SyntheticPointer::reason(none.error()), "no X server");
}

}  // namespace
