#include "platform/linux/BootTimeScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <time.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::linux_qt::BootTimeScheduler;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QCoreApplication& app() {
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  static QCoreApplication instance(argc, argv);
  return instance;
}

bool spinUntil(const std::function<bool()>& done, qint64 limitMs = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// The boot-time clock the timers count on.
std::chrono::nanoseconds bootTime() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The suspend itself cannot be staged here; what can be is that the timers
// keep the scheduler's promises: once, never before their time, every
// interval, and never after a cancel, also one made from inside a timer's own
// action. On a loaded machine the loop may come round late, with several
// timers due at once: their order is then not promised, only that none came
// early.
TEST(BootTimeScheduler, FiresOnceRepeatsAndStopsWhenCancelled) {
  app();
  BootTimeScheduler scheduler;
  std::map<std::string, std::vector<std::chrono::nanoseconds>> fired;  // after the start
  const auto start = bootTime();
  scheduler.runAfter(60ms, [&] { fired["later"].push_back(bootTime() - start); });
  scheduler.runAfter(10ms, [&] { fired["sooner"].push_back(bootTime() - start); });
  const auto cancelled = scheduler.runAfter(20ms, [&] { fired["cancelled"].push_back(bootTime() - start); });
  scheduler.cancel(cancelled);
  std::vector<std::chrono::nanoseconds> ticks;
  platform::TimerId repeating = 0;
  repeating = scheduler.runEvery(5ms, [&] {
    ticks.push_back(bootTime() - start);
    if (ticks.size() == 3) scheduler.cancel(repeating);
  });
  ASSERT_TRUE(spinUntil([&] { return fired.size() == 2 && ticks.size() == 3; }));
  ASSERT_EQ(fired["sooner"].size(), 1u);
  ASSERT_EQ(fired["later"].size(), 1u);
  EXPECT_GE(fired["sooner"].front(), 10ms);
  EXPECT_GE(fired["later"].front(), 60ms);
  // The n-th tick comes no sooner than n intervals after the start.
  for (std::size_t n = 1; n <= ticks.size(); ++n) EXPECT_GE(ticks[n - 1], static_cast<int>(n) * 5ms) << "tick " << n;
  // Nothing more comes.
  spinUntil([] { return false; }, 150);
  EXPECT_EQ(ticks.size(), 3u);
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_FALSE(fired.contains("cancelled"));
  scheduler.cancel(repeating);  // already cancelled: nothing happens
}

}  // namespace
