// The translation and own-window self-tests on the simulated desktop, in
// virtual time: the paths a real desktop rarely takes (a hit without a
// frame, a second reading that finds nothing, a sample out of the walk's
// reach, a translator that never answers).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "app/overlay/OverlayModel.h"
#include "app/selftest/Limits.h"
#include "app/selftest/ReadingChecks.h"
#include "app/selftest/tests/SelfTestHarness.h"
#include "app/tests/AppModelRig.h"
#include "platform/SerialWorker.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimClipboard.h"
#include "platform/sim/SimFloatingPanel.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimMotionPreference.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimTranslationService.h"
#include "platform/sim/VirtualTime.h"

namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using platform::sim::LanguagePack;
using platform::sim::SimAccessibility;
using Ref = SimAccessibility::Ref;
using Lines = std::vector<std::string>;
using selftest_testing::joined;

// The same number goes to the reader as its own process and to every window and application
// element added by ownWindow; that match is what makes them our own.
constexpr platform::ProcessID ours = 4242;
// Global points count from the bottom left, element and window frames from the top left. This
// height is what converts one into the other.
constexpr double mainHeight = 800;
const std::string sample(SelfTest::kGeneralSample);
const std::string sampleInEnglish = "Your appointment with the family doctor is on Tuesday at 09:30.";

// Compares the start only, so a test can wait for a line without knowing the verdict or the text
// that follows.
bool hasLine(const Lines& lines, std::string_view start) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(start); });
}

// Top-left points of a rectangle given in global points.
Rect topLeft(Rect global) { return {global.x, mainHeight - global.y - global.height, global.width, global.height}; }

// A desktop of one 1000 x 800 display in memory, with this process's windows
// on it, a reader, plates measured 200 x 60, and a run whose lines are kept.
struct Desk {
  // Members are built in this order and destroyed in reverse. The scheduler needs the clock, and
  // the run needs the report, the scheduler and the executor, so each has to stay below what it
  // refers to.
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  Lines lines;
  // The report hands over a view, so each line is copied into a string of its own.
  SelfTest::Report report{[this](std::string_view line) { lines.emplace_back(line); }};
  SelfTest::Run run{{"hovra"}, report, scheduler, mainThread, {}};

  SimAccessibility ax;
  platform::sim::SimScreens screens{{{1, Rect{0, 0, 1000, mainHeight}, Rect{0, 0, 1000, mainHeight}, 1.0}}};
  // A real thread, although the desk's time is virtual. Its results can't be brought about by
  // advancing the clock, which is why tests wait for lines with untilLine.
  platform::SerialWorker worker{"accessibility"};
  // Taken when the desk is built, so a desk has to be used on the thread that made it; the
  // reader's question whether it is on the main thread compares against this.
  std::thread::id mainID = std::this_thread::get_id();
  // The function that takes a duration returns at once, so it costs no real time. The last
  // argument names our own process.
  AccessibilityReader reader{{ax, screens, worker, mainThread,
                              [this] { return std::this_thread::get_id() == mainID; },
                              [](platform::Duration) {}, ours}};
  platform::sim::SimClipboard clipboard;
  platform::sim::SimMotionPreference motion;
  // Keeps every overlay alive after a check has let go of it, so tests can still look at its
  // model. Standing last, the list is destroyed before the screens, scheduler and clipboard its
  // overlays use.
  std::vector<std::shared_ptr<OverlayController>> overlays;

  ~Desk() {
    // The worker runs its jobs one after another, so once this last job has run, the readings
    // posted before it are over and can't touch members about to be destroyed. The wait also keeps
    // the promise alive until it is set.
    std::promise<void> idle;
    worker.post([&] { idle.set_value(); });
    idle.get_future().wait();
  }

  // Every plate measures 200 x 60 whatever it says, so its place depends on the anchor and the
  // screen and not on fonts. Two overlays given the same content and anchor can therefore be
  // compared by frame.
  std::shared_ptr<OverlayController> makeOverlay() {
    auto overlay = std::make_shared<OverlayController>(
        OverlayController::Desktop{screens, scheduler, clock, clipboard, motion},
        [](OverlayModel&) { return std::make_unique<platform::sim::SimFloatingPanel>(); },
        [](const OverlayController::Content&, const PlateStyle&, platform::Size) {
          return platform::Size{200, 60};
        });
    overlays.push_back(overlay);
    return overlay;
  }

  // Our own window on screen, as the window list and the element tree show it.
  Ref ownWindow(Rect global, platform::WindowNumber number = 7) {
    // The window appears twice, as an element under the application and as an entry in the window
    // list tied to that element. Both get the same converted frame, so a point found in one leads
    // to the other.
    Ref application = ax.addApplication(ours, "hovra");
    Ref window = ax.addChild(application, platform::Role::window);
    window->frame(topLeft(global));
    ax.addWindow({ours, number, topLeft(global)}, window);
    return window;
  }

  // Runs main-thread work until `done` holds (the translator answers from a
  // thread of its own), at most 30 s of real time.
  bool until(const std::function<bool()>& done) { return mainThread.runUntil(done, 30s); }
  // Gives false when 30 s pass without the line, so callers assert on it and print the lines so
  // far.
  bool untilLine(std::string_view start) {
    return until([&] { return hasLine(lines, start); });
  }
  // Moves virtual time first and then runs what the due timers left for the main thread. It
  // doesn't wait for other threads: a step that hangs on a reading or a translation needs
  // untilLine afterwards.
  void wait(platform::Duration step) {
    scheduler.advance(step);
    mainThread.runPending();
  }
};

// The general test's window: records where its label is and whether it closed.
class FakeTestWindow final : public SelfTest::TestWindow {
 public:
  // The counter belongs to the test's desk, so it can still be read after the check has destroyed
  // the window. Counting instead of setting a flag also shows a window closed twice.
  FakeTestWindow(Point centre, int& closes) : centre_(centre), closes_(closes) {}
  Point labelCentre() const override { return centre_; }
  void close() override { ++closes_; }

 private:
  Point centre_;
  int& closes_;
};

// The general test on the desk: trusted, English ready with an answer for
// the sample, and the test window's label read through an element of ours.
struct GeneralDesk : Desk {
  // Everything a full run needs is in place before it starts. A test then spoils one thing, such
  // as the label's frame or the translator.
  GeneralDesk() {
    trust.setTrusted(true);
    service.setPack("en", LanguagePack::installed);
    service.addTranslation("en", sample, sampleInEnglish);
    window = ownWindow(SelfTest::kTestWindowContent);
    label = ax.addChild(window, platform::Role::label);
    label->value(sample);
    // Converted, the label's top is at 800 - 340 - 60 = 400 points from the top of the screen.
    label->frame(topLeft(labelFrame));
  }

  static constexpr Rect labelFrame{260, 340, 460, 60};
  // The middle of labelFrame: 260 + 460 / 2 = 490 and 340 + 60 / 2 = 370. The two have to change
  // together, or the reader is asked about a point off the label.
  static constexpr Point labelCentre{490, 370};

  platform::sim::SimAccessibilityTrust trust;
  platform::sim::SimLoginItem loginItem;
  platform::sim::SimTranslationService service;
  int windowsOpened = 0;
  int windowsClosed = 0;
  Ref window;
  Ref label;
  // The parts refer to the members above and their functions capture this desk, so the desk must
  // outlive the run and must not be moved.
  SelfTest::GeneralParts parts{
      .targetLanguage = [] { return TargetLanguage::english; },
      .translationService = service,
      .trust = {.trust = trust},
      .fontsAvailable = [] { return true; },
      .loginItem = loginItem,
      .openWindow = [this](std::string_view) -> std::unique_ptr<SelfTest::TestWindow> {
        ++windowsOpened;
        return std::make_unique<FakeTestWindow>(labelCentre, windowsClosed);
      },
      .reader = reader,
      .makeOverlay = [this] { return makeOverlay(); },
  };
};

TEST(GeneralCheck, TheWholeRoadOnOurOwnWindow) {
  GeneralDesk desk;
  SelfTest::general(desk.run, desk.parts);
  // The line has to be there before the clock moves: time advanced before a step has set its pause
  // doesn't count towards that pause. The same order of line, then wait, is kept through these
  // tests.
  ASSERT_TRUE(desk.untilLine("direct translation")) << joined(desk.lines);
  EXPECT_EQ(desk.windowsOpened, 1);
  desk.wait(700ms);
  ASSERT_TRUE(desk.untilLine("plate visible")) << joined(desk.lines);
  // The ring goes around the label and the plate below it.
  const OverlayController& overlay = *desk.overlays.at(0);
  ASSERT_TRUE(overlay.model().ring().has_value());
  desk.wait(900ms);
  ASSERT_TRUE(desk.untilLine("reads through the overlay")) << joined(desk.lines);
  desk.wait(400ms);
  EXPECT_TRUE(desk.run.isFinished());
  EXPECT_EQ(desk.lines, (Lines{
                            "accessibility trusted: true",
                            "translating into: English",
                            "translator status: ready",
                            "design fonts loaded: true",
                            "opens at login: false",
                            "direct translation: " + sampleInEnglish,
                            "accessibility read: label matches sample: true",
                            "text frame reported: true",
                            "pipeline translation: " + sampleInEnglish,
                            "plate visible: true",
                            "reads through the overlay: true",
                        }));
  // Exactly one close for the one window opened, and no plate left behind once the run has
  // finished.
  EXPECT_EQ(desk.windowsClosed, 1);
  EXPECT_FALSE(overlay.hasPlate());
}

TEST(GeneralCheck, AHitWithoutAFrameShowsNoRingAndPlacesThePlateAtThePoint) {
  GeneralDesk desk;
  // Taller than the reader lets a frame be: the hit comes without one.
  desk.label->frame(topLeft({260, 0, 460, 800}));
  SelfTest::general(desk.run, desk.parts);
  ASSERT_TRUE(desk.untilLine("direct translation")) << joined(desk.lines);
  desk.wait(700ms);
  ASSERT_TRUE(desk.untilLine("plate visible")) << joined(desk.lines);
  EXPECT_TRUE(hasLine(desk.lines, "text frame reported: false")) << joined(desk.lines);
  const OverlayController& overlay = *desk.overlays.at(0);
  EXPECT_FALSE(overlay.model().ring().has_value());
  ASSERT_TRUE(overlay.model().plate().has_value());
  // Where a plate for the same content lands against the point.
  OverlayController& reference = *desk.makeOverlay();
  reference.show(overlay.model().plate()->content, OverlayController::Anchor::pointer(GeneralDesk::labelCentre));
  EXPECT_EQ(overlay.model().plate()->frame, reference.model().plate()->frame);
}

TEST(GeneralCheck, ASecondReadingWithoutAHitDoesNotReadThroughTheOverlay) {
  GeneralDesk desk;
  SelfTest::general(desk.run, desk.parts);
  ASSERT_TRUE(desk.untilLine("direct translation")) << joined(desk.lines);
  desk.wait(700ms);
  ASSERT_TRUE(desk.untilLine("plate visible")) << joined(desk.lines);
  // Changed after the first reading has led to a plate and before time moves on to the second, so
  // only the second comes back empty.
  desk.label->value("no Hebrew here any more");
  desk.wait(900ms);
  ASSERT_TRUE(desk.untilLine("reads through the overlay")) << joined(desk.lines);
  EXPECT_EQ(desk.lines.back(), "reads through the overlay: false");
  desk.wait(400ms);
  EXPECT_TRUE(desk.run.isFinished());
  EXPECT_EQ(desk.windowsClosed, 1);
}

TEST(GeneralCheck, ATranslatorThatNeverAnswersEndsTheRunByItsLimit) {
  GeneralDesk desk;
  // Set before the check starts, so that its very first question to the translator is already
  // held.
  desk.service.setHolding(true);
  SelfTest::general(desk.run, desk.parts);
  // The question arrives from another thread in real time. Moving the clock only once it is held
  // makes sure the limit runs out on a question that was really asked.
  ASSERT_TRUE(desk.service.waitForHeld(1, 30s));
  desk.wait(SelfTest::kTranslatorLimit);
  ASSERT_TRUE(desk.untilLine("opens at login")) << joined(desk.lines);
  desk.wait(700ms);
  EXPECT_TRUE(desk.run.isFinished()) << joined(desk.lines);
  EXPECT_EQ(desk.lines, (Lines{
                            "accessibility trusted: true",
                            "translating into: English",
                            "translator status: FAILED (no answer within 30 s)",
                            "design fonts loaded: true",
                            "opens at login: false",
                            // Nothing to translate with: the road ends after the first reading.
                            "accessibility read: label matches sample: true",
                            "text frame reported: true",
                        }))
      << joined(desk.lines);
  // Compares the two counts, so whatever the run opened has been closed although it ended early.
  EXPECT_EQ(desk.windowsClosed, desk.windowsOpened);
  // Holding is switched off first, so that releasing the held calls doesn't lead to new ones being
  // held. All this happens while the desk still exists.
  desk.service.setHolding(false);
  desk.service.releaseAll();
}

TEST(GeneralCheck, TheTestWindowPutsItsLabelWhereItIsRead) {
  // Unlike the tests around it, this one opens the real Qt window, which needs a GUI application
  // first.
  ASSERT_TRUE(model_testing::ensureGuiApplication());
  auto window = SelfTest::openDesktopTestWindow(SelfTest::kGeneralSample);
  QCoreApplication::processEvents();
  QWidget* shown = nullptr;
  // The check's interface gives only the label's centre and a close, so the widget is found among
  // the visible top-level ones by its title.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == QString::fromUtf8(SelfTest::kTestWindowTitle.data())) {
      shown = widget;
    }
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(shown->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(shown->size(), QSize(500, 100));
  // The label's centre, in global points from the bottom left.
  EXPECT_EQ(window->labelCentre(), (Point{490, 370}));
  // Saving a picture doesn't create missing folders, so the folder is made first.
  std::filesystem::create_directories(HOVRA_RENDERS_DIR);
  EXPECT_TRUE(shown->grab().save(QString::fromUtf8(HOVRA_RENDERS_DIR "/selftest-window.png")));
  window->close();
  QCoreApplication::processEvents();
  // The widget is still used after close(), so closing may hide it but must not delete it while
  // `window` is held.
  EXPECT_FALSE(shown->isVisible());
}

// --- Own window ---

struct OwnWindowDesk : Desk {
  OwnWindowDesk() { trust.setTrusted(true); }

  platform::sim::SimAccessibilityTrust trust;
  // Opening the guide only counts here. The window that plays the guide is added by each test with
  // ownWindow before the check starts.
  int setupOpened = 0;
  SelfTest::OwnWindowParts parts{
      .trust = {.trust = trust},
      .openSetup = [this] { ++setupOpened; },
      .accessibility = ax,
      .screens = screens,
      .ownProcess = ours,
      .reader = reader,
      .makeOverlay = [this] { return makeOverlay(); },
  };

  std::optional<Rect> find() {
    // Calls the search directly, without a run or its pauses, so the limits can be tested by the
    // frame it returns. Nothing is returned when the sample isn't reached or its frame is refused.
    return SelfTest::findOwnText(ax, reader, ours, SelfTest::kSetupSampleWords, mainHeight);
  }
};

const std::string setupSample = "זה משפט לדוגמה. הניחו עליו את הסמן כדי לראות את התרגום.";

TEST(OwnWindowCheck, TheWalkStopsAtItsLimits) {
  struct Case {
    const char* name;
    int before;     // empty elements ahead of the sample in the walk
    double height;  // of the sample's frame
    bool found;
  };
  // The window itself is the first element examined.
  const Case cases[] = {
      {"within reach", 398, 40, true},
      {"the 401st element", 399, 40, false},
      {"as tall as allowed", 0, 400, true},
      {"too tall", 0, 401, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnWindowDesk desk;
    Ref window = desk.ownWindow({100, 100, 800, 600});
    // Added before the sample, so the walk passes them first and they use up its allowance.
    for (int i = 0; i < c.before; ++i) desk.ax.addChild(window, platform::Role::panel);
    Ref line = desk.ax.addChild(window, platform::Role::label);
    line->value(setupSample);
    line->frame({120, 150, 500, c.height});
    const auto frame = desk.find();
    EXPECT_EQ(frame.has_value(), c.found);
    if (frame) {
      // The element's frame counts from the top and the result from the bottom: a height of 40
      // gives y = 800 - 150 - 40 = 610, a height of 400 gives 250.
      EXPECT_EQ(*frame, (Rect{120, mainHeight - 150 - c.height, 500, c.height}));
    }
  }
}

TEST(OwnWindowCheck, ASampleOutOfReachGivesTheFailedLine) {
  OwnWindowDesk desk;
  Ref window = desk.ownWindow({100, 100, 800, 600});
  // Puts the sample well past the 400 elements the walk examines.
  for (int i = 0; i < 450; ++i) desk.ax.addChild(window, platform::Role::panel);
  desk.ax.addChild(window, platform::Role::label).get()->value(setupSample).frame({120, 150, 500, 40});
  SelfTest::ownWindow(desk.run, desk.parts);
  desk.wait(900ms);
  EXPECT_TRUE(desk.run.isFinished());
  // The guide was opened before the search failed, so the failure concerns the sentence and not
  // the opening.
  EXPECT_EQ(desk.setupOpened, 1);
  EXPECT_EQ(desk.lines, Lines{"own-window check: FAILED (sample sentence not found)"});
}

TEST(OwnWindowCheck, ThreeRoundsOverTheGuideWithAPlateEachTime) {
  OwnWindowDesk desk;
  Ref window = desk.ownWindow({100, 100, 800, 600});
  Ref line = desk.ax.addChild(window, platform::Role::label);
  line->value(setupSample);
  line->frame({120, 150, 500, 40});
  // An entry of the child list that is no element is passed over.
  window->children(std::vector<platform::AXElement>{nullptr, line});
  SelfTest::ownWindow(desk.run, desk.parts);
  desk.wait(900ms);
  ASSERT_TRUE(desk.untilLine("round 1")) << joined(desk.lines);
  const OverlayController& overlay = *desk.overlays.at(0);
  EXPECT_TRUE(overlay.hasPlate());
  // The plate shows a fixed text; the parts of this check hold no translator.
  EXPECT_EQ(overlay.currentTranslation(), std::string(SelfTest::kOwnWindowPlateText));
  // Each later round needs its own 700 ms pause and then a reading from the worker, so time moves
  // one round at a time. The wait after the loop lets the closing line appear.
  for (int round = 2; round <= 3; ++round) {
    desk.wait(700ms);
    ASSERT_TRUE(desk.untilLine("round " + std::to_string(round))) << joined(desk.lines);
  }
  desk.wait(700ms);
  EXPECT_TRUE(desk.run.isFinished());
  EXPECT_EQ(desk.lines, (Lines{
                            "pointer is over our own window: true",
                            "round 1: read own Qt window: true",
                            "round 2: read own Qt window: true",
                            "round 3: read own Qt window: true",
                            "own-window check: still responsive after reading and redrawing",
                        }));
}

TEST(OwnWindowCheck, UntrustedItOpensNothing) {
  OwnWindowDesk desk;
  desk.trust.setTrusted(false);
  // The words returned here end up after the colon in the brackets of the skipped line.
  desk.parts.trust.untrustedCause = [] { return std::optional<std::string>("no accessibility bus"); };
  SelfTest::ownWindow(desk.run, desk.parts);
  // Finished without any time passing: lack of trust ends the run before its first pause.
  EXPECT_TRUE(desk.run.isFinished());
  EXPECT_EQ(desk.setupOpened, 0);
  EXPECT_EQ(desk.lines, Lines{"own-window check: SKIPPED (not trusted for Accessibility: no accessibility bus)"});
}

// --- Languages, on the application model ---

const std::string languageSample(SelfTest::kLanguageSample);

struct LanguageDesk {
  explicit LanguageDesk(TargetLanguage stored) {
    // The stored language is set, and Qt's pending events are handled, before the model exists, so
    // the model starts out with it.
    rig.preferences.setTargetLanguage(stored);
    QCoreApplication::processEvents();
    rig.service.addTranslation("en", languageSample, "Please pay the arnona by Tuesday.");
    rig.service.addTranslation("ru", languageSample, "Пожалуйста, оплатите арнону до вторника.");
    rig.service.addTranslation("fr", languageSample, "Veuillez payer l'arnona avant mardi.");
  }

  // Made at the first call, so a test can still change the service or the preferences after
  // building the desk. parts() calls this too, and so makes the model if nothing has yet.
  AppModel& model() {
    if (!rig.model) rig.make();
    return *rig.model;
  }

  SelfTest::LanguageParts parts() {
    // "ru-RU" comes first, which is why the checks must name Russian as this machine's own choice
    // whatever language is stored.
    return {.model = model(), .defaults = rig.defaults, .preferredLanguages = {"ru-RU", "en"}, .clock = rig.clock};
  }

  // Settles the main thread again and again until `done`, which may hang on
  // what other threads do, at most 30 s of real time.
  bool pollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Settles before asking, so work already waiting counts on the first try. The short sleep
      // gives other threads room to answer; false means that the 30 s ran out.
      rig.settle();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  model_testing::ModelRig rig;
  Lines lines;
  SelfTest::Report report{[this](std::string_view line) { lines.emplace_back(line); }};
  // Uses the rig's scheduler and main thread, so tests move this run with rig.advance and
  // rig.settle. Standing below the rig, it is destroyed first.
  SelfTest::Run run{{"hovra"}, report, rig.scheduler, rig.mainThread, {}};
};

TEST(LanguageChecks, TheSettingsStepPicksAnotherLanguageAndPutsTheFirstBack) {
  struct Case {
    TargetLanguage stored;
    std::string chosen;
  };
  const Case cases[] = {
      {TargetLanguage::french, "after choosing Russian in Settings"},
      {TargetLanguage::english, "after choosing French in Settings"},
      {TargetLanguage::russian, "after choosing French in Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.englishName());
    LanguageDesk desk(c.stored);
    const SelfTest::LanguageParts parts = desk.parts();
    SelfTest::languages(desk.run, parts);
    ASSERT_TRUE(desk.rig.settleUntil([&] { return desk.run.isFinished(); })) << joined(desk.lines);
    // One line for the choice, four for each of three languages, one for the Settings step and
    // four after it: 1 + 12 + 1 + 4 = 18.
    ASSERT_EQ(desk.lines.size(), 18u) << joined(desk.lines);
    EXPECT_EQ(desk.lines[0], "this Mac's own choice would be: Russian");
    EXPECT_EQ(desk.lines[1], "English: ready");
    EXPECT_TRUE(desk.lines[2].starts_with("  Please pay the arnona by Tuesday. (")) << desk.lines[2];
    EXPECT_TRUE(desk.lines[3].starts_with("  terms: arnona: ")) << desk.lines[3];
    EXPECT_EQ(desk.lines[4], "  set in the system font: false");
    EXPECT_EQ(desk.lines[8], "  set in the system font: true");
    // Index 13 follows the choice line and the twelve language lines. The step picks French unless
    // French is the stored language, and then Russian.
    EXPECT_EQ(desk.lines[13], c.chosen);
    EXPECT_EQ(desk.lines[14], "  the app's translator follows: true");
    EXPECT_EQ(desk.lines[15], "  status shown in Settings: ready");
    EXPECT_EQ(desk.lines[17], "put back to " + std::string(c.stored.englishName()) + ": true");
    // Checked both in the live preferences and in the defaults behind them, since the step changed
    // the language for real.
    EXPECT_EQ(desk.rig.preferences.targetLanguage(), c.stored);
    EXPECT_EQ(desk.rig.defaults.stringValue("targetLanguage"), std::string(c.stored.rawValue()));
  }
}

TEST(LanguageChecks, AnUnansweredTranslationEndsTheRunWithTheLanguagePutBack) {
  LanguageDesk desk(TargetLanguage::french);
  // No language is ready, so only the application's translator translates;
  // the service answers every question but that translation.
  for (const char* target : {"en", "ru", "fr"}) desk.rig.service.setPack(target, LanguagePack::downloadable);
  desk.model();
  // Switched on only once the model exists and before the check starts, so the check's questions
  // are held until the loop below lets them go.
  desk.rig.service.setHolding(true);
  const SelfTest::LanguageParts parts = desk.parts();
  SelfTest::languages(desk.run, parts);
  // Answers every question the service holds but translations, until `done`.
  const auto answeringQuestionsUntil = [&](const std::function<bool()>& done) {
    return desk.pollUntil([&] {
      const auto held = desk.rig.service.heldCalls();
      // Runs from the last index to the first, so releasing one call can't shift the index of a
      // call still to be visited. With three held it visits 2, 1 and 0; with none the loop body
      // never runs.
      for (std::size_t i = held.size(); i-- > 0;) {
        if (held[i].kind != platform::sim::TranslationCall::Kind::translate) desk.rig.service.release(i);
      }
      return done();
    });
  };
  ASSERT_TRUE(answeringQuestionsUntil([&] {
    // Exactly one held call together with the Settings line means that the questions are answered
    // and only the translation is still open. The limit advanced next therefore runs out on that
    // translation.
    return desk.rig.service.heldCount() == 1 && hasLine(desk.lines, "  status shown in Settings");
  })) << joined(desk.lines);
  // Halfway through, the language really is Russian, so finding French at the end proves it was
  // put back and not simply left alone.
  EXPECT_EQ(desk.rig.preferences.targetLanguage(), TargetLanguage::russian);
  desk.rig.advance(SelfTest::kTranslatorLimit);
  ASSERT_TRUE(answeringQuestionsUntil([&] { return desk.run.isFinished(); })) << joined(desk.lines);
  // The run ends on the failure without a "put back" line, so the restored language is checked in
  // the preferences and the defaults instead.
  EXPECT_EQ(desk.lines.back(), "  translation: FAILED (no answer within 30 s)");
  EXPECT_EQ(desk.rig.preferences.targetLanguage(), TargetLanguage::french);
  EXPECT_EQ(desk.rig.defaults.stringValue("targetLanguage"), "fr");
}

TEST(LanguageChecks, SettingEachLanguageInTurnEndsOnTheStoredOne) {
  struct Case {
    const char* name;
    bool answers;
    std::string status;
  };
  const Case cases[] = {
      {"a translator that answers", true, "ready"},
      // Its status is never known; the checks still end and leave Russian stored.
      {"a translator that never answers", false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageDesk desk(TargetLanguage::russian);
    desk.model();
    // The check is the same in both cases; only a status that never arrives differs, and it is
    // printed as "none".
    desk.rig.service.setHolding(!c.answers);
    const SelfTest::LanguageParts parts = desk.parts();
    SelfTest::languageSetting(desk.run, parts);
    for (int step = 0; step < 3; ++step) {
      // The model has taken the change and asked for the status (and, when
      // the service answers, heard back) before the pause ends.
      ASSERT_TRUE(desk.pollUntil([&] {
        // Held calls aren't released during the loop, so they add up: at least one at the first
        // step, two at the second and three at the third.
        if (!c.answers) return desk.rig.service.heldCount() >= std::size_t(step + 1);
        return desk.rig.statusQuestions() >= std::size_t(step + 1) && desk.rig.model->translatorStatus();
      }));
      // Ends the pause after which the step prints its line. Advancing before the status is in
      // would print "none" in the answering case too.
      desk.rig.advance(900ms);
      // Step 0 needs at least one line, step 2 at least three, so each language has reported
      // before the next is waited for.
      ASSERT_TRUE(desk.rig.settleUntil([&] { return desk.lines.size() > std::size_t(step); })) << joined(desk.lines);
    }
    ASSERT_TRUE(desk.rig.settleUntil([&] { return desk.run.isFinished(); })) << joined(desk.lines);
    const std::string tail = ", translator follows by itself true, status " + c.status;
    EXPECT_EQ(desk.lines, (Lines{
                              "set to English: saved true" + tail,
                              "set to French: saved true" + tail,
                              "set to Russian: saved true" + tail,
                              "left as it was (Russian): true",
                          }));
    EXPECT_EQ(desk.rig.defaults.stringValue("targetLanguage"), "ru");
    desk.rig.service.setHolding(false);
    desk.rig.service.releaseAll();
  }
}

}  // namespace
