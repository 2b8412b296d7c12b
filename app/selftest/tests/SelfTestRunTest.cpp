// The self-tests' run conventions in process, on virtual time: the report's
// lines, the dispatcher, and the limits on waits for other parties.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/selftest/Commands.h"
#include "app/selftest/Limits.h"
#include "app/selftest/SelfTest.h"
#include "app/tests/PermissionRepairMachine.h"
#include "core/HebrewTranslator.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimTranslationService.h"
#include "platform/sim/VirtualTime.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// A run whose lines are kept and whose end is counted.
struct RunRig {
  // Members are built in the order they are declared, so each stands before what uses it: the
  // clock before the scheduler, and the report, scheduler and executor before the run. No time
  // passes on this clock unless a test advances the scheduler, which makes limits of minutes exact
  // and instant to test.
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  Lines lines;
  int ends = 0;
  // The callback holds the rig's own address, so a rig has to stay where it was built. The line
  // arrives as a view and is copied into a string of its own.
  SelfTest::Report report{[this](std::string_view line) { lines.emplace_back(line); }};
  // Only the permission tests use this run. The dispatcher tests pass their own end callback,
  // which counts in the same `ends`.
  SelfTest::Run run{{"hovra"}, report, scheduler, mainThread, [this] { ++ends; }};
};

TEST(SelfTestReport, OutsideTextCarriesNoControlCharacters) {
  struct Case {
    std::string name;
    std::string text;
    bool multiLine;
    std::string expected;
  };
  // Each refused byte or code point becomes one U+FFFD and its neighbours stay, so the tail of an
  // escape sequence remains as plain text. The third text needs its length of 6, as a literal
  // would otherwise end at the NUL. U+00A0 lies just past the C1 range and is kept. In the broken
  // sequence, 0xC3 asks for a continuation byte, but "(" is none, so only 0xC3 is replaced.
  const Case cases[] = {
      {"plain text and Hebrew stay", "Shalom שלום\tok", false, "Shalom שלום\tok"},
      {"an escape sequence is defused", "a\x1b[2Jb", false, "a\uFFFD[2Jb"},
      {"NUL, carriage return and delete", std::string("x\0y\rz\x7f", 6), false, "x\uFFFDy\uFFFDz\uFFFD"},
      {"a line feed in a one-line value", "one\ntwo", false, "one\uFFFDtwo"},
      {"a line feed in a multi-line value", "one\ntwo", true, "one\ntwo"},
      {"C1 controls", "a\u0085b\u009bc\u00a0d", false, "a\uFFFDb\uFFFDc\u00a0d"},
      {"a broken sequence", "a\xc3(b\xff", false, "a\uFFFD(b\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelfTest::printable(c.text, c.multiLine), c.expected);
  }
}

TEST(SelfTestReport, LinesAreLabelAndPrintableValue) {
  RunRig rig;
  rig.report.line("feed: ", "https://example.com/\x1b]0;owned\x07");
  // A multi-line value reaches the callback as one entry with its line feed inside. The carriage
  // return is still replaced, because the exception covers line feeds only.
  rig.report.multiLine("notes: ", "one\ntwo\r");
  EXPECT_EQ(rig.lines, (Lines{"feed: https://example.com/\uFFFD]0;owned\uFFFD", "notes: one\ntwo\uFFFD"}));
}

TEST(SelfTestDispatcher, RunsTheCommandTheTableNamesAndEndsOnce) {
  RunRig rig;
  std::vector<SelfTest::Command> ran;
  SelfTest::Dispatcher dispatcher(rig.report, rig.scheduler, rig.mainThread, [&] { ++rig.ends; },
                                  [&](const SelfTest::Match& match, SelfTest::Run& run) {
                                    ran.push_back(match.command);
                                    // Finishing twice is deliberate: the second call must be
                                    // without effect, so that `ends` below is 1 and not 2.
                                    run.finish();
                                    run.finish();
                                  });
  // An option the table doesn't know gives false and runs nothing, which leaves the caller free to
  // go on with a normal launch.
  EXPECT_FALSE(dispatcher.runIfRequested(std::vector<std::string>{"hovra", "--settings"}));
  EXPECT_TRUE(ran.empty());
  // A synchronous command runs at once, inside the call.
  EXPECT_TRUE(dispatcher.runIfRequested(std::vector<std::string>{"hovra", "--system-check"}));
  EXPECT_EQ(ran, std::vector{SelfTest::Command::systemCheck});
  EXPECT_EQ(rig.ends, 1);
}

TEST(SelfTestDispatcher, AnAsynchronousCommandStartsOnTheNextTurn) {
  RunRig rig;
  std::vector<SelfTest::Command> ran;
  SelfTest::Dispatcher dispatcher(rig.report, rig.scheduler, rig.mainThread, [&] { ++rig.ends; },
                                  [&](const SelfTest::Match& match, SelfTest::Run&) { ran.push_back(match.command); });
  EXPECT_TRUE(dispatcher.runIfRequested(std::vector<std::string>{"hovra", "--selftest"}));
  // The call has already said yes, but the command only waits in the scheduler. The next line
  // advances no time, so the start must be due at the current instant.
  EXPECT_TRUE(ran.empty());
  rig.scheduler.runDue();
  EXPECT_EQ(ran, std::vector{SelfTest::Command::general});
}

TEST(SelfTestDispatcher, ACommandWithoutTransfersEndsAfterItsLimit) {
  struct Case {
    std::string option;
    bool limited;
  };
  const Case cases[] = {{"--selftest", true}, {"--selftest-copy", true}, {"--check-update", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // A new rig for each case starts the clock, the lines and the count afresh. The dispatcher is
    // declared after it and so is destroyed before the scheduler and report it was given.
    RunRig rig;
    // Commands that never finish.
    SelfTest::Dispatcher dispatcher(rig.report, rig.scheduler, rig.mainThread, [&] { ++rig.ends; },
                                    [](const SelfTest::Match&, SelfTest::Run&) {});
    ASSERT_TRUE(dispatcher.runIfRequested(std::vector<std::string>{"hovra", c.option}));
    // Probes both sides of the limit: nothing may happen at 299 s, and the further second makes
    // exactly 300 s. The update check has no such limit and stays silent at both points.
    rig.scheduler.advance(299s);
    EXPECT_EQ(rig.ends, 0);
    rig.scheduler.advance(1s);
    if (c.limited) {
      EXPECT_EQ(rig.lines, Lines{"self-test FAILED (no end within 300 s)"});
      EXPECT_EQ(rig.ends, 1);
    } else {
      EXPECT_TRUE(rig.lines.empty());
      EXPECT_EQ(rig.ends, 0);
    }
  }
}

TEST(SelfTestDispatcher, ACommandThatFinishedInTimeIsNotFailedLater) {
  RunRig rig;
  SelfTest::Dispatcher dispatcher(rig.report, rig.scheduler, rig.mainThread, [&] { ++rig.ends; },
                                  [&](const SelfTest::Match&, SelfTest::Run& run) {
                                    // The callback keeps a reference to the run after the command
                                    // has returned, so this relies on the dispatcher keeping the
                                    // run alive until it finishes at 10 s.
                                    rig.scheduler.runAfter(10s, [&run] {
                                      run.report.text("done");
                                      run.finish();
                                    });
                                  });
  ASSERT_TRUE(dispatcher.runIfRequested(std::vector<std::string>{"hovra", "--selftest"}));
  // Goes past both the finish at 10 s and the limit at 300 s, so a limit still in force would add
  // a FAILED line and a second end.
  rig.scheduler.advance(400s);
  EXPECT_EQ(rig.lines, Lines{"done"});
  EXPECT_EQ(rig.ends, 1);
}

TEST(SelfTestLimits, ATranslatorThatNeverAnswersFailsTheStepAfterItsLimit) {
  RunRig rig;
  platform::sim::SimTranslationService service;
  service.setPack("en", platform::sim::LanguagePack::installed);
  service.addTranslation("en", "שלום", "Hello");
  // While holding, the service takes requests but keeps back its answers until `releaseAll`.
  service.setHolding(true);
  HebrewTranslator translator(TargetLanguage::english, service);

  std::vector<std::optional<std::string>> outcomes;
  // The first function starts the work and is handed the callback to answer with; the second gets
  // the one outcome, which is empty when the limit passed first.
  SelfTest::awaitWithin<HebrewTranslator::TranslateResult>(
      rig.scheduler, SelfTest::kTranslatorLimit,
      [&](std::function<void(HebrewTranslator::TranslateResult)> answer) {
        translator.translate("שלום", rig.mainThread, std::move(answer));
      },
      [&](std::optional<HebrewTranslator::TranslateResult> result) {
        // Folds three endings into one text: the translation, "error" for a translator that
        // failed, or the message for a limit that ran out.
        outcomes.push_back(result ? result->value_or("error") : SelfTest::noAnswerWithin(SelfTest::kTranslatorLimit));
      });
  // The request must be with the service before virtual time moves. Otherwise the limit could pass
  // over a request not yet made, and the release further down would have nothing to let go.
  ASSERT_TRUE(service.waitForHeld(1, 60s));
  rig.scheduler.advance(29s);
  // An answer would arrive through this executor, so it has to be run before the empty list proves
  // anything.
  rig.mainThread.runPending();
  EXPECT_TRUE(outcomes.empty());
  rig.scheduler.advance(1s);
  EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>{"no answer within 30 s"}));
  // The answer that comes after all is dropped.
  service.releaseAll();
  // The released answer comes by way of the executor, so the test waits for it and runs it; the
  // count can then show that it was dropped.
  rig.mainThread.waitAndRun(std::chrono::seconds(2));
  rig.mainThread.runPending();
  EXPECT_EQ(outcomes.size(), 1u);
}

TEST(SelfTestLimits, AnAnswerInTimeCancelsTheLimit) {
  RunRig rig;
  std::vector<std::optional<int>> outcomes;
  std::function<void(int)> later;
  SelfTest::awaitWithin<int>(
      rig.scheduler, 10s, [&](std::function<void(int)> answer) { later = std::move(answer); },
      [&](std::optional<int> value) { outcomes.push_back(value); });
  rig.scheduler.advance(9s);
  later(7);
  // Brings the clock to 14 s, past the 10 s limit, so a limit that still counted would add an
  // empty second outcome after the 7.
  rig.scheduler.advance(5s);
  EXPECT_EQ(outcomes, (std::vector<std::optional<int>>{7}));
  EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
}

// --- --permission-state on the simulated machine ---

struct PermissionRig : RunRig {
  // The base is built first, then the machine from the stored defaults, then the repair from the
  // machine. The last two depend on the order of their declarations.
  explicit PermissionRig(permission_testing::Contents stored = {}) : machine(std::move(stored)) {}

  permission_testing::Machine machine;
  PermissionRepair repair = machine.repair();
  std::vector<platform::ProcessID> stopped;

  // Gives a fresh description of the simulated machine, which a test may alter before use by
  // replacing single functions. Those not named here keep their defaults. The stop function only
  // records the ID, and it points back to this rig, so the rig must outlive the system.
  SelfTest::PermissionStateSystem system() {
    return {
        .repair = repair,
        .defaults = machine.defaults,
        .accessibility = machine.accessibility,
        .screenCapture = machine.screen,
        .bundlePath = machine.bundle,
        .home = machine.home,
        .processID = permission_testing::kOurProcess,
        .stopGroup = [this](platform::ProcessID id) { stopped.push_back(id); },
    };
  }
};

TEST(SelfTestPermissionState, AResetHelperThatNeverEndsIsStoppedAfterTenSeconds) {
  PermissionRig rig;
  // A helper that ends only when its group is stopped.
  auto stoppedSignal = std::make_shared<std::promise<void>>();
  // The promise sits behind a shared pointer and the future is a shared one so that the two
  // lambdas can be copied, as `std::function` requires.
  std::shared_future<void> groupStopped = stoppedSignal->get_future().share();
  SelfTest::PermissionStateSystem system = rig.system();
  // Blocks its thread until the group is stopped, so the wait can't end before the limit does its
  // work.
  system.waitForExit = [groupStopped](platform::StartedProcess&) {
    groupStopped.wait();
    return 137;
  };
  system.stopGroup = [&rig, stoppedSignal](platform::ProcessID id) {
    rig.stopped.push_back(id);
    // A promise can be set only once and throws on a second try, so this also relies on the group
    // being stopped a single time.
    stoppedSignal->set_value();
  };
  SelfTest::permissionState(rig.run, system);
  rig.scheduler.advance(9s);
  rig.mainThread.runPending();
  EXPECT_EQ(rig.ends, 0);
  rig.scheduler.advance(1s);
  EXPECT_EQ(rig.lines.back(), "reset helper FAILED (no exit within 10 s)");
  EXPECT_EQ(rig.stopped, (std::vector<platform::ProcessID>{4000}));
  EXPECT_EQ(rig.ends, 1);
  // The helper's late end changes nothing.
  rig.mainThread.waitAndRun(std::chrono::seconds(2));
  EXPECT_EQ(rig.lines.back(), "reset helper FAILED (no exit within 10 s)");
  EXPECT_EQ(rig.ends, 1);
}

TEST(SelfTestPermissionState, ATrustThatNeverAnswersFailsItsLineAndTheRestGoesOn) {
  PermissionRig rig;
  SelfTest::PermissionStateSystem system = rig.system();
  std::vector<std::function<void()>> waiting;
  // Keeps the continuation instead of calling it, so the trust question stays open until the test
  // answers it by hand at the end.
  system.whenAccessibilityKnown = [&waiting](std::function<void()> then) { waiting.push_back(std::move(then)); };
  SelfTest::permissionState(rig.run, system);
  // Four lines come before the trust is needed: the signature, the recorded one, the earlier build
  // and the folder. The fifth, at index 4, waits for the answer.
  EXPECT_EQ(rig.lines.size(), 4u);
  rig.scheduler.advance(10s);
  ASSERT_GE(rig.lines.size(), 5u);
  EXPECT_EQ(rig.lines[4], "Accessibility honoured: FAILED (no answer within 10 s)");
  // The failed line doesn't end the run; the remaining lines and the helper still follow, up to 15
  // lines in all.
  ASSERT_TRUE(rig.mainThread.runUntil([&] { return rig.ends > 0; }, 60s));
  EXPECT_EQ(rig.lines.size(), 15u);
  EXPECT_EQ(rig.lines.back(), "reset helper finished: true");
  // A late answer adds nothing.
  for (auto& then : waiting) then();
  EXPECT_EQ(rig.lines.size(), 15u);
}

TEST(SelfTestPermissionState, TheHelpersEndDecidesTheLastLine) {
  struct Case {
    std::string name;
    std::optional<std::string> startFailure;
    int status;
    std::string lastLine;
  };
  // The start failure outranks the status: the last case has status 0 and still reports that the
  // helper didn't start.
  const Case cases[] = {
      {"a clean end", std::nullopt, 0, "reset helper finished: true"},
      {"a failing helper", std::nullopt, 2, "reset helper finished: false"},
      {"no helper at all", "No such file or directory", 0, "reset helper FAILED to start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PermissionRig rig;
    rig.machine.processes.failWith(c.startFailure);
    rig.machine.processes.setExitStatus(c.status);
    SelfTest::permissionState(rig.run, rig.system());
    ASSERT_TRUE(rig.mainThread.runUntil([&] { return rig.ends > 0; }, 60s));
    EXPECT_EQ(rig.lines.back(), c.lastLine);
    // A helper that ended by itself, or never started, must not have its group stopped.
    EXPECT_TRUE(rig.stopped.empty());
  }
}

TEST(SelfTestPermissionState, TheFirstLinesShowTheRepairsInputsAndDecision) {
  struct Case {
    std::string name;
    permission_testing::Contents stored;
    std::optional<std::string> signature;
    bool screenGranted;
    Lines expected;
  };
  // Screen capture isn't granted in any of these cases, yet only the last would reset it: that
  // takes a recorded signature differing from the present one. Accessibility is trusted there and
  // so isn't named. The recorded text is outside text too, so its escape character is replaced.
  const Case cases[] = {
      {"no signature, nothing stored", {}, std::nullopt, false,
       {"signature: none", "recorded by the last build here: nothing", "earlier build ran here: false",
        "in Applications: true", "Accessibility honoured: true", "ScreenCapture honoured: false",
        "a launch would reset: nothing"}},
      {"the same signature", {{"permissionsSignature", std::string("sig")}}, "sig", false,
       {"signature: sig", "recorded by the last build here: the same", "earlier build ran here: true",
        "in Applications: true", "Accessibility honoured: true", "ScreenCapture honoured: false",
        "a launch would reset: nothing"}},
      {"another build's signature", {{"permissionsSignature", std::string("old\x1b[1m")}}, "sig", false,
       {"signature: sig", "recorded by the last build here: old\uFFFD[1m", "earlier build ran here: true",
        "in Applications: true", "Accessibility honoured: true", "ScreenCapture honoured: false",
        "a launch would reset: ScreenCapture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PermissionRig rig(c.stored);
    rig.machine.code.setRequirement(c.signature);
    rig.machine.accessibility.setTrusted(true);
    rig.machine.screen.setGranted(c.screenGranted);
    SelfTest::permissionState(rig.run, rig.system());
    ASSERT_TRUE(rig.mainThread.runUntil([&] { return rig.ends > 0; }, 60s));
    // Guards the range below, which would run past the end of a shorter list.
    ASSERT_GE(rig.lines.size(), 7u);
    EXPECT_EQ(Lines(rig.lines.begin(), rig.lines.begin() + 7), c.expected);
    // Looking records nothing.
    EXPECT_EQ(rig.machine.defaults.writes, std::vector<std::string>{});
  }
}

// --- --check-update's parts ---

TEST(SelfTestCheckUpdate, StatesDescribeThemselves) {
  Release release;
  release.version = "1.4";
  release.build = 140;
  struct Case {
    Updater::State state;
    std::string text;
  };
  // The text leaves out some of what a state carries: the progress of 0.5 while downloading, and
  // the release that failed. The build number shows only for an available release.
  const Case cases[] = {
      {Updater::State::available(release), "available: 1.4 (140)"},
      {Updater::State::downloading(release, 0.5), "downloading 1.4"},
      {Updater::State::installing(release), "installing 1.4"},
      {Updater::State::failed("It broke.", release), "FAILED: It broke."},
      {Updater::State::idle(), "idle"},
      {Updater::State::checking(), "checking"},
      {Updater::State::upToDate(), "up to date"},
  };
  for (const Case& c : cases) EXPECT_EQ(SelfTest::describeState(c.state), c.text);
}

TEST(SelfTestCheckUpdate, TheFeedArgumentIsAnAddressOrAPath) {
  struct Case {
    std::string value;
    std::optional<std::string> feed;
  };
  // An address is kept as it is, but one with a space in its host is refused rather than taken for
  // a path. Other values are paths, resolved against the working folder: from /work/here,
  // "../there/feed.json" gives /work/there/feed.json. Characters with a meaning in a URL are
  // escaped, so "%" becomes %25 and "?" becomes %3F, and "ü" becomes its two UTF-8 bytes, %C3%BC.
  const Case cases[] = {
      {"https://example.com/update.json", "https://example.com/update.json"},
      {"http://127.0.0.1:8/feed", "http://127.0.0.1:8/feed"},
      {"https://exa mple.com/", std::nullopt},
      {"feed.json", "file:///work/here/feed.json"},
      {"../there/feed.json", "file:///work/there/feed.json"},
      {"/tmp/a b/%feed?.json", "file:///tmp/a%20b/%25feed%3F.json"},
      {"/tmp/ünï.json", "file:///tmp/%C3%BCn%C3%AF.json"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SelfTest::feedFromArgument(c.value, "/work/here"), c.feed);
  }
}

TEST(SelfTestCheckUpdate, TheVersionOnDiskIsReadAfresh) {
  platform::testing::TestFolder folder;
  const auto plist = [](const std::string& entries) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries + "</dict></plist>";
  };
  struct Case {
    std::string name;
    std::optional<std::string> content;
    std::string expected;
  };
  // Each missing part turns into its own question mark, so a version without a build still shows
  // the version, and an unreadable or absent file gives two marks instead of an error.
  const Case cases[] = {
      {"both keys", plist("<key>CFBundleShortVersionString</key><string>1.4</string>"
                          "<key>CFBundleVersion</key><string>140</string>"),
       "1.4 (140)"},
      {"no build", plist("<key>CFBundleShortVersionString</key><string>1.4</string>"), "1.4 (?)"},
      {"not a property list", "garbage", "? (?)"},
      {"no file", std::nullopt, "? (?)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own parent folder, so the case without a file can't find a
    // property list left by an earlier one.
    const std::filesystem::path bundle = folder.path() / std::to_string(n++) / "Hovra.app";
    std::filesystem::create_directories(bundle / "Contents");
    if (c.content) folder.write(bundle / "Contents" / "Info.plist", *c.content);
    EXPECT_EQ(SelfTest::versionOnDisk(bundle), c.expected);
  }
}

}  // namespace
