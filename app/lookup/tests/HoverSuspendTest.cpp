// The pointer monitor stops ticking while nothing can come of a tick and
// ticks again when the pointer, a key, a button or a setting changes. Each
// scenario runs twice in virtual time: on a pointer that cannot wake the
// monitor (it ticks throughout, as it always did) and on one that can. Both
// must read the same spots and show the same things, at most one tick apart,
// and the waking one must stop exactly where the scenario says it is idle.

#include <cstdlib>
#include <functional>
#include <sstream>

#include "app/lookup/tests/HoverMonitorHarness.h"
#include "platform/KeyModifiers.h"
#include "platform/Pointer.h"

namespace hover_testing {
namespace {

namespace modifiers = platform::modifiers;
namespace buttons = platform::mouseButtons;
using TriggerMode = Preferences::TriggerMode;
using std::chrono::milliseconds;

const Point kA{150, 510};
const Point kB{700, 200};
const Rect kFrame{100, 500, 200, 20};
const std::string kText = "שלום עולם יפה";

// One run of the monitor on its own simulated desktop.
class World : public HoverMonitorTest {
 public:
  explicit World(bool wakes) {
    service.addTranslation("en", kText, "hello beautiful world");
    if (wakes) pointer.deliverWakesOn(mainThread);
  }
  void TestBody() override {}

  using HoverMonitorTest::elapsed;
  using HoverMonitorTest::monitor;
  using HoverMonitorTest::overlay;
  using HoverMonitorTest::pointer;
  using HoverMonitorTest::preferences;
  using HoverMonitorTest::reader;
  using HoverMonitorTest::startAt;
  using HoverMonitorTest::translations;

  // What the monitor did, with the moment it did it.
  struct Event {
    milliseconds at;
    std::string what;
  };

  // Advances in small steps, noting each new reading asked for and each new
  // overlay call at the step it happened in (the two apart: within one step
  // their order is not kept).
  void runTo(milliseconds until) {
    while (elapsed() < until) {
      advance(std::min<platform::Duration>(milliseconds(5), until - elapsed()));
      note();
    }
  }

  void note() {
    const auto at = std::chrono::duration_cast<milliseconds>(elapsed());
    for (; readsSeen_ < reader.calls.size(); ++readsSeen_) {
      std::ostringstream what;
      what << "read " << reader.calls[readsSeen_].point.x << "," << reader.calls[readsSeen_].point.y;
      reads.push_back({at, what.str()});
    }
    for (; callsSeen_ < overlay.calls.size(); ++callsSeen_) shows.push_back({at, overlay.calls[callsSeen_]});
  }

  std::vector<Event> reads;
  std::vector<Event> shows;
  using HoverMonitorTest::advance;

 private:
  std::size_t readsSeen_ = 0;
  std::size_t callsSeen_ = 0;
};

struct Step {
  milliseconds at;
  std::function<void(World&)> act;
};

// At `at`, whether the waking run's tick stands still.
struct Check {
  milliseconds at;
  bool suspended;
};

struct Scenario {
  const char* name;
  std::function<void(World&)> setUp;  // before the start, pointer at kA
  std::vector<Step> steps;
  std::vector<Check> checks;
  milliseconds end;
};

Reading hit(std::optional<Rect> frame) { return Reading{Hit{kText, "label", 4242, frame}, PictureHint::none}; }

void holdModeWithOption(World& w) {
  w.preferences.setTriggerMode(TriggerMode::holdKey);
  w.preferences.setHoldModifiers(modifiers::option);
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all{
      {"miss_then_move_then_click",
       [](World&) {},
       {{1010ms, [](World& w) { w.pointer.moveTo(kB); }},
        {3010ms, [](World& w) { w.pointer.setButtons(buttons::primary); }},
        {3510ms, [](World& w) { w.pointer.setButtons(0); }}},
       // Resting (not idle) until the look-up at 650 ms; idle after it; the
       // new rest runs out at about 1.5 s; a held button is a trigger not
       // holding; the release looks the spot up again at once.
       {{300ms, false}, {900ms, true}, {1200ms, false}, {2000ms, true}, {3300ms, true}, {4000ms, true}},
       4500ms},
      {"drift_within_the_jitter_is_the_same_spot",
       [](World&) {},
       {{1010ms, [](World& w) { w.pointer.moveTo({kA.x + 3, kA.y + 4}); }}},
       {{1030ms, true}, {2000ms, true}},
       2500ms},
      {"a_plate_keeps_the_tick_going_until_the_pointer_leaves",
       [](World& w) { w.reader.answer = hit(kFrame); },
       {{1510ms, [](World& w) { w.pointer.moveTo({kA.x + 20, kA.y + 5}); }},
        {2510ms, [](World& w) {
           w.reader.answer = Reading{};
           w.pointer.moveTo(kB);
         }}},
       {{1000ms, false}, {2000ms, false}, {2400ms, false}, {3500ms, true}},
       4000ms},
      {"a_plate_without_a_frame",
       [](World& w) { w.reader.answer = hit(std::nullopt); },
       {{1510ms, [](World& w) { w.pointer.moveTo({kA.x + 30, kA.y}); }},
        {2010ms, [](World& w) {
           w.reader.answer = Reading{};
           w.pointer.moveTo({kA.x + 40, kA.y});
         }}},
       {{1000ms, false}, {1800ms, false}, {3000ms, true}},
       3500ms},
      {"hold_key_pressed_then_released",
       holdModeWithOption,
       {{1010ms, [](World& w) { w.pointer.setModifiers(modifiers::option); }},
        {1510ms, [](World& w) { w.pointer.moveTo(kB); }},
        {2510ms, [](World& w) { w.pointer.setModifiers(0); }},
        {3010ms, [](World& w) { w.pointer.moveTo(kA); }}},
       // Without the key nothing is looked up; with it the spot is read at
       // once and the miss leaves the tick idle; the move makes a new rest.
       {{500ms, true}, {1200ms, true}, {1600ms, false}, {2300ms, true}, {2700ms, true}, {3500ms, true}},
       4000ms},
      {"hold_key_showing_plate_keeps_ticking",
       [](World& w) {
         holdModeWithOption(w);
         w.reader.answer = hit(kFrame);
       },
       {{1010ms, [](World& w) { w.pointer.setModifiers(modifiers::option); }},
        {2010ms, [](World& w) { w.pointer.setModifiers(0); }},
        {2510ms, [](World& w) { w.pointer.moveTo(kB); }}},
       // The plate under the pointer stays when the key goes up, and so does
       // the tick, until the pointer leaves it.
       {{1500ms, false}, {1900ms, false}, {2300ms, false}, {2600ms, true}},
       3000ms},
      {"switched_off_and_on_again_over_a_resting_pointer",
       [](World& w) { w.reader.answer = hit(kFrame); },
       {{1010ms, [](World& w) { w.preferences.setIsEnabled(false); }},
        {1210ms, [](World& w) {
           w.reader.answer = Reading{};
           w.pointer.moveTo(kB);
         }},
        {3010ms, [](World& w) { w.preferences.setIsEnabled(true); }}},
       {{1100ms, true}, {2500ms, true}, {3030ms, false}, {3500ms, true}},
       4000ms},
      {"trigger_changed_in_the_settings_while_resting",
       holdModeWithOption,
       {{1510ms, [](World& w) { w.preferences.setTriggerMode(TriggerMode::hover); }},
        {2510ms, [](World& w) { w.preferences.setHoldModifiers(modifiers::shift); }}},
       {{1000ms, true}, {1530ms, false}, {2000ms, true}},
       3000ms},
      {"a_reading_under_way_keeps_the_tick_going",
       [](World& w) { w.reader.answer = std::nullopt; },
       {{1010ms, [](World& w) { w.reader.answerHeld(hit(kFrame)); }},
        {2010ms, [](World& w) {
           w.reader.answer = Reading{};
           w.pointer.moveTo(kB);
         }}},
       {{700ms, false}, {1500ms, false}, {3000ms, true}},
       3500ms},
      {"a_pinned_look_up_and_its_notice",
       [](World& w) { w.pointer.moveTo(kB); },
       {{1010ms, [](World& w) { w.monitor->lookUpPinned(); }}},
       // The notice of a pinned miss stays about 2 s, then goes by itself.
       {{900ms, true}, {1500ms, false}, {2500ms, false}, {3600ms, true}},
       4000ms},
      {"a_lost_pointer_is_asked_again_every_tick",
       [](World&) {},
       {{1010ms, [](World& w) { w.pointer.setFailure(platform::PointerError::connectionLost); }},
        {1030ms, [](World& w) { w.pointer.moveTo(kB); }},
        {1510ms, [](World& w) { w.pointer.setFailure(std::nullopt); }}},
       {{1200ms, false}, {1520ms, false}, {2500ms, true}},
       3000ms},
  };
  return all;
}

std::string describe(const std::vector<World::Event>& events) {
  std::ostringstream out;
  for (const auto& e : events) out << "  " << e.at.count() << " ms: " << e.what << "\n";
  return out.str();
}

class HoverSuspendTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(HoverSuspendTest, StopsOnlyWhileIdleAndDoesWhatTheTickingMonitorDoes) {
  const Scenario& s = GetParam();
  World ticking(false);
  World waking(true);
  for (World* w : {&ticking, &waking}) {
    s.setUp(*w);
    w->startAt(w->pointer.location() == Point{} ? kA : w->pointer.location());
  }

  std::size_t step = 0;
  std::size_t check = 0;
  for (;;) {
    milliseconds next = s.end;
    if (step < s.steps.size()) next = std::min(next, s.steps[step].at);
    if (check < s.checks.size()) next = std::min(next, s.checks[check].at);
    for (World* w : {&ticking, &waking}) w->runTo(next);
    if (check < s.checks.size() && s.checks[check].at == next) {
      EXPECT_EQ(waking.monitor->isSuspended(), s.checks[check].suspended) << "at " << next.count() << " ms";
      EXPECT_FALSE(ticking.monitor->isSuspended());
      ++check;
    } else if (step < s.steps.size() && s.steps[step].at == next) {
      for (World* w : {&ticking, &waking}) {
        s.steps[step].act(*w);
        w->note();
      }
      ++step;
    } else {
      break;
    }
  }

  for (const auto list : {&World::reads, &World::shows}) {
    const auto& expected = ticking.*list;
    const auto& actual = waking.*list;
    const std::string both = "ticking:\n" + describe(expected) + "waking:\n" + describe(actual);
    ASSERT_EQ(expected.size(), actual.size()) << both;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i].what, actual[i].what) << both;
      EXPECT_LE(std::abs((expected[i].at - actual[i].at).count()),
                std::chrono::duration_cast<milliseconds>(HoverMonitor::tickInterval).count())
          << "event " << i << "\n"
          << both;
    }
  }
  EXPECT_EQ(ticking.overlay.isShowing(), waking.overlay.isShowing());
  EXPECT_EQ(ticking.translations, waking.translations);
  EXPECT_LT(waking.pointer.queryCount(), ticking.pointer.queryCount());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HoverSuspendTest, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// A wake that finds nothing new (a key that is no modifier, a wheel step)
// stops the tick again after one question, and ending the monitor ends the
// watch.
TEST(HoverSuspendWatch, AWakeWithNothingNewStopsAgainAndTheEndStopsTheWatch) {
  World w(true);
  w.startAt(kA);
  w.runTo(1000ms);
  ASSERT_TRUE(w.monitor->isSuspended());
  ASSERT_TRUE(w.pointer.isWatched());
  const std::size_t queries = w.pointer.queryCount();

  w.pointer.moveTo({kA.x + 1, kA.y});  // woken, within the jitter
  w.runTo(1100ms);
  EXPECT_EQ(w.pointer.wakeCount(), 1u);
  EXPECT_EQ(w.pointer.queryCount(), queries + 1);
  EXPECT_TRUE(w.monitor->isSuspended());
  EXPECT_TRUE(w.pointer.isWatched());

  w.monitor.reset();
  EXPECT_FALSE(w.pointer.isWatched());
}

}  // namespace
}  // namespace hover_testing
