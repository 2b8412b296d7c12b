#include "platform/linux/BootTimeScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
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

bool spinUntil(const std::function<bool()>& done, qint64 limitMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// The suspend itself cannot be staged here; what can be is that the timers
// keep the scheduler's promises: once, in order, every interval, and never
// after a cancel, also one made from inside a timer's own action.
TEST(BootTimeScheduler, FiresOnceRepeatsAndStopsWhenCancelled) {
  app();
  BootTimeScheduler scheduler;
  std::vector<std::string> fired;
  scheduler.runAfter(60ms, [&] { fired.push_back("later"); });
  scheduler.runAfter(10ms, [&] { fired.push_back("sooner"); });
  const auto cancelled = scheduler.runAfter(20ms, [&] { fired.push_back("cancelled"); });
  scheduler.cancel(cancelled);
  int ticks = 0;
  platform::TimerId repeating = 0;
  repeating = scheduler.runEvery(5ms, [&] {
    if (++ticks == 3) scheduler.cancel(repeating);
  });
  ASSERT_TRUE(spinUntil([&] { return fired.size() == 2 && ticks == 3; }));
  EXPECT_EQ(fired, (std::vector<std::string>{"sooner", "later"}));
  // Nothing more comes.
  spinUntil([] { return false; }, 150);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(fired.size(), 2u);
  scheduler.cancel(repeating);  // already cancelled: nothing happens
}

}  // namespace
