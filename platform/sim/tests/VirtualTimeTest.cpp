/*
 * Checks timers that run on a clock moved by hand, so nothing here sleeps. Advancing the scheduler
 * moves the shared clock from one due time to the next and runs the actions on the way. The tests
 * cover order, cancelling, repeating timers and timers set from inside an action.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/VirtualTime.h"

using namespace std::chrono_literals;
using platform::sim::VirtualClock;
using platform::sim::VirtualScheduler;

namespace {

struct Fixture : ::testing::Test {
  VirtualClock clock;
  // Built on the clock above, which must therefore be declared first.
  VirtualScheduler scheduler{clock};
  std::vector<std::string> fired;

  // Copies the name into the action, because the action runs long after this call has returned.
  auto record(std::string name) {
    return [this, name] { fired.push_back(name); };
  }
};

}  // namespace

TEST_F(Fixture, FiresInDueOrderAndTiesInOrderOfSetting) {
  scheduler.runAfter(300ms, record("c"));
  scheduler.runAfter(100ms, record("a1"));
  scheduler.runAfter(100ms, record("a2"));
  scheduler.runAfter(200ms, record("b"));
  scheduler.runAfter(100ms, record("a3"));

  scheduler.advance(99ms);
  EXPECT_TRUE(fired.empty());
  scheduler.advance(1ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"a1", "a2", "a3"}));
  scheduler.advance(1s);
  EXPECT_EQ(fired, (std::vector<std::string>{"a1", "a2", "a3", "b", "c"}));
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(Fixture, ClockReadsTheDueTimeInsideAnAction) {
  const auto start = clock.monotonicNow();
  std::vector<platform::Duration> seen;
  scheduler.runAfter(250ms, [&] { seen.push_back(clock.monotonicNow() - start); });
  scheduler.runAfter(40ms, [&] { seen.push_back(clock.monotonicNow() - start); });
  scheduler.advance(1s);
  // Each action sees its own due time, 40 and then 250 ms, not the 1 s at which the advance ends.
  EXPECT_EQ(seen, (std::vector<platform::Duration>{40ms, 250ms}));
  EXPECT_EQ(clock.monotonicNow() - start, 1s);
}

TEST_F(Fixture, CancelledTimerNeverFires) {
  auto a = scheduler.runAfter(10ms, record("a"));
  scheduler.runAfter(10ms, record("b"));
  auto c = scheduler.runEvery(5ms, record("c"));
  scheduler.cancel(a);
  scheduler.cancel(c);
  scheduler.cancel(a);      // twice: harmless
  scheduler.cancel(12345);  // unknown: harmless
  scheduler.advance(1s);
  EXPECT_EQ(fired, (std::vector<std::string>{"b"}));
}

TEST_F(Fixture, ActionCanCancelATimerDueAtTheSameTime) {
  // Captured by reference and filled in only after the first timer is set; the action reads it at
  // 10 ms, when it holds the real id.
  platform::TimerId second = 0;
  scheduler.runAfter(10ms, [&] {
    fired.push_back("first");
    scheduler.cancel(second);
  });
  second = scheduler.runAfter(10ms, record("second"));
  scheduler.advance(10ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
}

TEST_F(Fixture, RepeatingTimerFiresEachIntervalUntilItCancelsItself) {
  int count = 0;
  platform::TimerId id = 0;
  id = scheduler.runEvery(50ms, [&] {
    if (++count == 3) scheduler.cancel(id);
  });
  scheduler.advance(49ms);
  EXPECT_EQ(count, 0);
  // Firings at 50, 100 and 150 ms bring the count to 3, where the timer cancels itself. Left
  // running, it would reach 20 by 1049 ms.
  scheduler.advance(1s);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(Fixture, TimersSetByAnActionFireWithinTheSameAdvance) {
  scheduler.runAfter(10ms, [&] {
    fired.push_back("outer");
    scheduler.runAfter(5ms, record("inner"));
    scheduler.runAfter(0ms, record("now"));
  });
  // Outer runs at 10 ms, so "now" is due at 10 and "inner" at 15. This advance ends at 12, and the
  // next one reaches 15.
  scheduler.advance(12ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"outer", "now"}));
  scheduler.advance(3ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"outer", "now", "inner"}));
}

TEST_F(Fixture, ZeroAdvanceRunsOnlyWhatIsDueNow) {
  scheduler.runAfter(0ms, record("due"));
  // A negative delay counts as due now and does not jump ahead: it fires after the zero delay that
  // was set before it.
  scheduler.runAfter(-5ms, record("past"));
  scheduler.runAfter(1ns, record("later"));
  scheduler.runDue();
  EXPECT_EQ(fired, (std::vector<std::string>{"due", "past"}));
  ASSERT_TRUE(scheduler.nextDue().has_value());
  EXPECT_EQ(*scheduler.nextDue() - clock.monotonicNow(), 1ns);
}

TEST(VirtualClock, AdvanceMovesMonotonicAndWallTogether) {
  VirtualClock clock;
  const auto mono = clock.monotonicNow();
  const auto wall = clock.wallNow();
  clock.advance(1500ms);
  clock.advance(-10s);  // ignored
  // Had the negative step counted, the difference would be minus 8.5 s.
  EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);
  EXPECT_EQ(clock.wallNow() - wall, 1500ms);
}
