// The pointer monitor's tick: the rest, the trigger, the reach of what shows,
// and the sequences they make, in virtual time.

#include "app/lookup/tests/HoverMonitorHarness.h"
#include "platform/KeyModifiers.h"
#include "platform/Pointer.h"

namespace hover_testing {
namespace {

namespace modifiers = platform::modifiers;
namespace buttons = platform::mouseButtons;
using TriggerMode = Preferences::TriggerMode;

const Point kA{150, 510};
const Rect kFrame{100, 500, 200, 20};
const std::string kText = "שלום עולם יפה";
const std::string kOtherText = "בוקר טוב לכולם";

class HoverTickTest : public HoverMonitorTest {
 protected:
  HoverTickTest() {
    service.addTranslation("en", kText, "hello beautiful world");
    service.addTranslation("en", kOtherText, "good morning all");
  }
};

// ---------------------------------------------------------------- the rest

struct DwellCase {
  const char* name;
  TriggerMode mode;
  Point drift;  // the pointer moves by this 70 ms after it came to rest
  std::chrono::milliseconds lookUpAt;
  Point lookedUpAt;
};

class HoverDwellTest : public HoverTickTest, public ::testing::WithParamInterface<DwellCase> {};

// The first tick (50 ms) finds the pointer come to rest; the drift is seen at
// 150 ms. A look-up comes at the first tick at which the rest has lasted the
// delay, and not one tick earlier.
TEST_P(HoverDwellTest, LooksUpAtTheFirstTickTheRestReachesTheDelay) {
  const DwellCase& c = GetParam();
  if (c.mode == TriggerMode::holdKey) holdOption();
  startAt(kA);
  advanceTo(120ms);
  pointer.moveTo({kA.x + c.drift.x, kA.y + c.drift.y});

  advanceTo(c.lookUpAt - 50ms);
  EXPECT_TRUE(reader.calls.empty()) << "looked up one tick early";
  advanceTo(c.lookUpAt);
  ASSERT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(reader.calls[0].point, c.lookedUpAt);
  EXPECT_EQ(reader.calls[0].leaveOut, 77u);

  advanceTo(3s);
  EXPECT_EQ(reader.calls.size(), 1u) << "a resting pointer is read once";
}

INSTANTIATE_TEST_SUITE_P(
    Drifts, HoverDwellTest,
    ::testing::Values(DwellCase{"hover_drift_of_exactly_5", TriggerMode::hover, {3, 4}, 650ms, kA},
                      DwellCase{"hover_drift_of_5_01", TriggerMode::hover, {5.01, 0}, 750ms, {kA.x + 5.01, kA.y}},
                      DwellCase{"hold_drift_of_exactly_5", TriggerMode::holdKey, {0, -5}, 300ms, kA},
                      DwellCase{"hold_drift_of_5_01", TriggerMode::holdKey, {0, -5.01}, 400ms, {kA.x, kA.y - 5.01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HoverTickTest, RestBeforeTheKeysGoDownLooksUpAtTheFirstTickWithThemHeld) {
  preferences.setTriggerMode(TriggerMode::holdKey);
  preferences.setHoldModifiers(modifiers::option);
  startAt(kA);
  advanceTo(1010ms);
  EXPECT_TRUE(reader.calls.empty());
  pointer.setModifiers(modifiers::option);
  advanceTo(1050ms);
  ASSERT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(reader.calls[0].point, kA);
}

// ---------------------------------------------------------------- the trigger

struct TriggerCase {
  const char* name;
  TriggerMode mode;
  std::uint64_t modifiers;
  std::uint32_t buttons;
  bool holds;
};

class HoverTriggerTest : public HoverTickTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(HoverTriggerTest, LooksUpOnlyWhileTheTriggerHolds) {
  const TriggerCase& c = GetParam();
  preferences.setTriggerMode(c.mode);
  preferences.setHoldModifiers(modifiers::option);
  pointer.setModifiers(c.modifiers);
  pointer.setButtons(c.buttons);
  startAt(kA);
  advanceTo(2s);
  EXPECT_EQ(reader.calls.size(), c.holds ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HoverTriggerTest,
    ::testing::Values(TriggerCase{"hover_nothing_held", TriggerMode::hover, 0, 0, true},
                      TriggerCase{"hover_caps_lock", TriggerMode::hover, kCapsLock, 0, true},
                      TriggerCase{"hover_shift", TriggerMode::hover, modifiers::shift, 0, false},
                      TriggerCase{"hover_control", TriggerMode::hover, modifiers::control, 0, false},
                      TriggerCase{"hover_option", TriggerMode::hover, modifiers::option, 0, false},
                      TriggerCase{"hover_command", TriggerMode::hover, modifiers::command, 0, false},
                      TriggerCase{"hover_function", TriggerMode::hover, modifiers::function, 0, false},
                      TriggerCase{"hover_primary_button", TriggerMode::hover, 0, buttons::primary, false},
                      TriggerCase{"hover_middle_button", TriggerMode::hover, 0, buttons::middle, false},
                      TriggerCase{"hold_option", TriggerMode::holdKey, modifiers::option, 0, true},
                      TriggerCase{"hold_option_caps_lock", TriggerMode::holdKey, modifiers::option | kCapsLock, 0,
                                  true},
                      TriggerCase{"hold_option_button", TriggerMode::holdKey, modifiers::option,
                                  buttons::secondary, true},
                      TriggerCase{"hold_option_shift", TriggerMode::holdKey, modifiers::option | modifiers::shift,
                                  0, false},
                      TriggerCase{"hold_nothing", TriggerMode::holdKey, 0, 0, false},
                      TriggerCase{"hold_command", TriggerMode::holdKey, modifiers::command, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the reach

struct ReachCase {
  const char* name;
  TriggerMode mode;
  bool withFrame;
  Content::Kind shows;
  Point probe;
  std::uint64_t modifiers;  // held at the probe
  std::uint32_t buttons;    // held at the probe
  bool stays;
};

class HoverReachTest : public HoverTickTest, public ::testing::WithParamInterface<ReachCase> {};

// A plate shows for a look-up at kA (its text framed by kFrame or not; the
// stand-in's plate lies at 400,100 200x60); then the pointer goes to the probe
// and one tick decides.
TEST_P(HoverReachTest, ATickKeepsWhatShowsOnlyWithinReach) {
  const ReachCase& c = GetParam();
  if (c.mode == TriggerMode::holdKey) holdOption();
  if (c.shows == Content::Kind::loading) autoTranslate = false;
  if (c.shows == Content::Kind::notice) {
    service.setTranslationFailure(platform::TranslationError::notInstalled());
  }
  reader.answer = hitReading(kText, c.withFrame ? std::optional(kFrame) : std::nullopt);
  startAt(kA);
  advanceTo(1500ms);
  ASSERT_TRUE(overlay.showsKind(c.shows));
  const std::size_t dismissals = overlay.dismissCount;

  pointer.moveTo(c.probe);
  pointer.setModifiers(c.modifiers);
  pointer.setButtons(c.buttons);
  advance(50ms);
  EXPECT_EQ(overlay.isShowing(), c.stays);
  EXPECT_EQ(overlay.dismissCount, dismissals + (c.stays ? 0 : 1));
}

constexpr auto kTranslation = Content::Kind::translation;
INSTANTIATE_TEST_SUITE_P(
    Probes, HoverReachTest,
    ::testing::Values(
        ReachCase{"on_the_plates_10_point_margin", TriggerMode::hover, true, kTranslation, {390, 130}, 0, 0, true},
        ReachCase{"past_the_plates_margin", TriggerMode::hover, true, kTranslation, {389.99, 130}, 0, 0, false},
        ReachCase{"on_the_frame_grown_by_8", TriggerMode::hover, true, kTranslation, {92, 492}, 0, 0, true},
        ReachCase{"past_the_grown_frame", TriggerMode::hover, true, kTranslation, {91.99, 510}, 0, 0, false},
        ReachCase{"frameless_36_points_away", TriggerMode::hover, false, kTranslation, {150, 546}, 0, 0, true},
        ReachCase{"frameless_36_01_points_away", TriggerMode::hover, false, kTranslation, {150, 546.01}, 0, 0,
                  false},
        ReachCase{"loading_plate_has_no_margin", TriggerMode::hover, true, Content::Kind::loading, {390, 130}, 0, 0,
                  false},
        ReachCase{"notice_plate_has_no_margin", TriggerMode::hover, true, Content::Kind::notice, {390, 130}, 0, 0,
                  false},
        ReachCase{"button_within_reach", TriggerMode::hover, true, kTranslation, {120, 505}, 0, buttons::primary,
                  true},
        ReachCase{"shift_within_reach", TriggerMode::hover, true, kTranslation, {395, 130}, modifiers::shift, 0,
                  true},
        ReachCase{"button_out_of_reach", TriggerMode::hover, true, kTranslation, {700, 700}, 0, buttons::primary,
                  false},
        ReachCase{"keys_held_keep_a_plate_left", TriggerMode::holdKey, true, kTranslation, {700, 700},
                  modifiers::option, 0, true},
        ReachCase{"keys_let_go_out_of_reach", TriggerMode::holdKey, true, kTranslation, {700, 700}, 0, 0, false},
        ReachCase{"keys_let_go_within_reach", TriggerMode::holdKey, true, kTranslation, {120, 505}, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- sequences

TEST_F(HoverTickTest, AMissIsNotReadAgainUntilTheRestMovesOrAButtonClearsIt) {
  startAt(kA);  // the reader finds nothing
  advanceTo(650ms);
  ASSERT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(overlay.calls, std::vector<std::string>{"dismiss"});

  pointer.moveTo({kA.x, kA.y + 5});
  advanceTo(2s);
  EXPECT_EQ(reader.calls.size(), 1u) << "a drift within 5 points is the same spot";

  const Point moved{kA.x, kA.y + 5.01};
  pointer.moveTo(moved);
  advanceTo(2050ms + 550ms);
  EXPECT_EQ(reader.calls.size(), 1u);
  advanceTo(2050ms + 600ms);
  ASSERT_EQ(reader.calls.size(), 2u);
  EXPECT_EQ(reader.calls[1].point, moved);

  // A click clears the spot without moving; on release it is read again at
  // once, the rest having long lasted the delay.
  advanceTo(4010ms);
  pointer.setButtons(buttons::primary);
  advanceTo(4500ms);
  EXPECT_EQ(reader.calls.size(), 2u);
  pointer.setButtons(0);
  advanceTo(4550ms);
  ASSERT_EQ(reader.calls.size(), 3u);
  EXPECT_EQ(reader.calls[2].point, moved);
}

TEST_F(HoverTickTest, SwitchedOffEveryTickDismissesWhileTheRestIsFollowed) {
  reader.answer = hitReading(kText, kFrame);
  startAt(kA);
  advanceTo(1000ms);
  ASSERT_TRUE(overlay.showsKind(Content::Kind::translation));

  preferences.setIsEnabled(false);
  advanceTo(1050ms);
  EXPECT_FALSE(overlay.isShowing());
  monitor->lookUpPinned();  // nothing while switched off
  const Point b{600, 300};
  pointer.moveTo(b);
  advanceTo(3010ms);
  EXPECT_EQ(reader.calls.size(), 1u);
  EXPECT_FALSE(overlay.isShowing());

  // Back on over a pointer that has rested at b since 1.1 s: read at once.
  preferences.setIsEnabled(true);
  advanceTo(3050ms);
  ASSERT_EQ(reader.calls.size(), 2u);
  EXPECT_EQ(reader.calls[1].point, b);
}

TEST_F(HoverTickTest, AnOvertakenLookUpShowsNeitherItsLoadingPlateNorItsResult) {
  holdOption();
  autoTranslate = false;
  reader.answer = hitReading(kText, kFrame);
  startAt(kA);
  advanceTo(300ms);  // the first look-up; its translation waits
  ASSERT_EQ(reader.calls.size(), 1u);
  ASSERT_EQ(overlay.ring, kFrame);

  // The keys stay held and the pointer moves on: the ring stays until the
  // next look-up, which comes before the first one's loading plate is due.
  const Rect otherFrame{560, 280, 120, 30};
  reader.answer = hitReading(kOtherText, otherFrame);
  pointer.moveTo({600, 300});
  advanceTo(600ms);
  ASSERT_EQ(reader.calls.size(), 2u);
  advanceTo(900ms);  // the first loading plate would have come at 700 ms
  releaseTranslations();
  advance(0ms);

  ASSERT_EQ(overlay.shown.size(), 1u);
  EXPECT_EQ(overlay.shown[0], (StandInOverlay::Plate{Content::translation("good morning all", {}),
                                                     Anchor::textFrame(otherFrame)}));
  EXPECT_EQ(translations, std::vector<std::string>{"good morning all"});
}

struct LoadingCase {
  const char* name;
  std::chrono::milliseconds answeredAfter;  // since the reading
  bool loadingShows;
};

class HoverLoadingTest : public HoverTickTest, public ::testing::WithParamInterface<LoadingCase> {};

TEST_P(HoverLoadingTest, TheLoadingPlateComesOnlyAfter400ms) {
  const LoadingCase& c = GetParam();
  autoTranslate = false;
  reader.answer = hitReading(kText, kFrame);
  startAt(kA);
  advanceTo(650ms);
  ASSERT_EQ(overlay.ring, kFrame);
  EXPECT_EQ(overlay.plate, std::nullopt);

  advanceTo(650ms + c.answeredAfter);
  releaseTranslations();
  advance(1s);

  std::vector<StandInOverlay::Plate> expected;
  if (c.loadingShows) expected.push_back({Content::loading(), Anchor::textFrame(kFrame)});
  expected.push_back({Content::translation("hello beautiful world", {}), Anchor::textFrame(kFrame)});
  EXPECT_EQ(overlay.shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, HoverLoadingTest,
                         ::testing::Values(LoadingCase{"at_399ms", 399ms, false},
                                           LoadingCase{"at_400ms", 400ms, true},
                                           LoadingCase{"at_2s", 2s, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- pinned

TEST_F(HoverTickTest, APinnedLookUpIgnoresTheRestAndBlocksOthersUntilDismissed) {
  reader.answer = hitReading(kText, kFrame);
  startAt(kA);
  advanceTo(60ms);  // the pointer has just come to rest
  monitor->lookUpPinned();
  advance(0ms);
  ASSERT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(reader.calls[0].point, kA);
  EXPECT_TRUE(overlay.showsKind(Content::Kind::translation));

  // Resting on it, with a key held that would stop a hover look-up: it stays,
  // and no look-up of the rest starts while it is up.
  pointer.setModifiers(modifiers::shift);
  advanceTo(2s);
  EXPECT_EQ(reader.calls.size(), 1u);
  EXPECT_TRUE(overlay.showsKind(Content::Kind::translation));

  // Out of reach it goes, whatever the mode.
  pointer.setModifiers(0);
  pointer.moveTo({700, 700});
  advanceTo(2050ms);
  EXPECT_FALSE(overlay.isShowing());
  advanceTo(2700ms);
  EXPECT_EQ(reader.calls.size(), 2u) << "an ordinary look-up follows once the pinned one is gone";
}

struct NoticeCase {
  const char* name;
  PictureHint hint;
  bool modelUsable;
  const char* notice;
  std::chrono::milliseconds lifetime;
};

class HoverPinnedMissTest : public HoverTickTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(HoverPinnedMissTest, APinnedMissShowsATimedNotice) {
  const NoticeCase& c = GetParam();
  reader.answer = Reading{std::nullopt, c.hint};
  if (c.modelUsable) pictures.model = modelNamed("compact");
  startAt(kA);
  advanceTo(100ms);
  monitor->lookUpPinned();
  advance(0ms);
  ASSERT_EQ(overlay.plate, (StandInOverlay::Plate{Content::notice(c.notice), Anchor::pointer(kA)}));

  advanceTo(100ms + c.lifetime - 1ms);
  EXPECT_TRUE(overlay.isShowing());
  advanceTo(100ms + c.lifetime);
  EXPECT_FALSE(overlay.isShowing());
}

INSTANTIATE_TEST_SUITE_P(
    Misses, HoverPinnedMissTest,
    ::testing::Values(NoticeCase{"plain_miss", PictureHint::none, false, HoverMonitor::noTextNotice, 2190ms},
                      NoticeCase{"picture_suggested_no_model", PictureHint::fallback, false,
                                 HoverMonitor::picturesHintNotice, 3750ms},
                      NoticeCase{"picture_first_no_model", PictureHint::first, false,
                                 HoverMonitor::picturesHintNotice, 3750ms},
                      NoticeCase{"picture_read_found_nothing", PictureHint::first, true,
                                 HoverMonitor::noTextNotice, 2190ms}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- mended faults

// A picture's text block may lie beside the point it was read at. Its plate
// must stay while the pointer rests there, not flash away and be read again
// every other tick.
TEST_F(HoverTickTest, APictureHitBesideTheRestPointIsReadOnce) {
  pictures.model = modelNamed("compact");
  reader.answer = Reading{std::nullopt, PictureHint::first};
  const Rect above{100, 520, 200, 20};  // grown by 8 it starts at y 512, above kA
  pictures.answer = Hit{kText, "Picture", 0, above};
  startAt(kA);
  advanceTo(3s);
  EXPECT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(pictures.calls.size(), 1u);
  EXPECT_EQ(overlay.dismissCount, 0u);
  ASSERT_TRUE(overlay.plate);
  EXPECT_EQ(overlay.plate->anchor, Anchor::textFrame(above));

  // Once the pointer leaves that point (and the frame), the plate goes.
  pointer.moveTo({kA.x, kA.y - 6});
  advance(50ms);
  EXPECT_FALSE(overlay.isShowing());
}

// A plate left behind in hold-key mode is out of reach when the shortcut asks
// for a look-up elsewhere: the old plate goes, the pinned look-up goes on.
TEST_F(HoverTickTest, APinnedLookUpAnsweredAfterTwoTicksIsShown) {
  holdOption();
  reader.answer = hitReading(kText, kFrame);
  startAt(kA);
  advanceTo(400ms);
  ASSERT_TRUE(overlay.showsKind(Content::Kind::translation));

  const Point b{600, 300};
  pointer.moveTo(b);
  advanceTo(510ms);
  ASSERT_TRUE(overlay.showsKind(Content::Kind::translation)) << "the keys are held";

  reader.answer.reset();
  monitor->lookUpPinned();
  advanceTo(600ms);  // two ticks
  EXPECT_FALSE(overlay.isShowing()) << "the older plate goes";
  ASSERT_EQ(reader.heldCount(), 1u);

  const Rect otherFrame{560, 290, 120, 30};
  reader.answerHeld(hitReading(kOtherText, otherFrame));
  advance(0ms);
  EXPECT_EQ(overlay.plate, (StandInOverlay::Plate{Content::translation("good morning all", {}),
                                                  Anchor::textFrame(otherFrame)}));
  EXPECT_EQ(overlay.ring, otherFrame);
}

}  // namespace
}  // namespace hover_testing
