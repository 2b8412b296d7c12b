#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialWorker.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"

using namespace std::chrono_literals;
using platform::linux_qt::QtMainThread;
using platform::linux_qt::QtScheduler;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QCoreApplication& app() {
  static QCoreApplication instance(argc, argv);
  return instance;
}

// Spins the event loop until `done` or a generous real-time limit.
bool spinUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

}  // namespace

TEST(QtScheduler, OneShotRepeatingAndCancel) {
  app();
  QtScheduler scheduler;
  std::vector<std::string> fired;
  int ticks = 0;
  platform::TimerId repeating = 0;
  repeating = scheduler.runEvery(2ms, [&] {
    if (++ticks == 3) scheduler.cancel(repeating);
  });
  auto cancelled = scheduler.runAfter(1ms, [&] { fired.push_back("cancelled"); });
  scheduler.runAfter(5ms, [&] {
    fired.push_back("late");
    scheduler.runAfter(0ms, [&] { fired.push_back("nested"); });
  });
  scheduler.runAfter(0ms, [&] { fired.push_back("early"); });
  scheduler.cancel(cancelled);

  ASSERT_TRUE(spinUntil([&] { return ticks == 3 && fired.size() == 3; }));
  // Give a cancelled repeating timer the chance to fire again: it must not.
  QThread::msleep(10);
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late", "nested"}));
}

TEST(QtMainThread, WorkerResultsArriveOnTheMainThread) {
  app();
  platform::SerialWorker worker("qt-test");
  std::atomic<bool> workedOffMain{false};
  bool deliveredOnMain = false;
  bool delivered = false;
  QtMainThread mainThread;
  worker.call([&] { workedOffMain = !QtMainThread::isCurrent(); return 42; },
              mainThread, [&](int v) {
                deliveredOnMain = QtMainThread::isCurrent() && v == 42;
                delivered = true;
              });
  ASSERT_TRUE(spinUntil([&] { return delivered; }));
  EXPECT_TRUE(workedOffMain);
  EXPECT_TRUE(deliveredOnMain);
}
