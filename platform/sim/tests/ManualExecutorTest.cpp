#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialWorker.h"
#include "platform/sim/ManualExecutor.h"

using namespace std::chrono_literals;
using platform::SerialWorker;
using platform::sim::ManualExecutor;

TEST(ManualExecutor, RunsInOrderIncludingWorkPostedWhileRunning) {
  ManualExecutor main;
  std::vector<int> order;
  main.post([&] {
    order.push_back(1);
    main.post([&] { order.push_back(3); });
  });
  main.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(main.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialWorker, RunsJobsOneAtATimeInOrderOffTheCallingThread) {
  ManualExecutor main;
  SerialWorker worker("test-worker");
  std::vector<int> seen;  // touched only on the worker
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> ranOffCaller{true};

  for (int i = 0; i < 50; ++i) {
    worker.post([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (std::this_thread::get_id() == caller) ranOffCaller = false;
      seen.push_back(i);
      running.fetch_sub(1);
    });
  }
  std::vector<int> result;
  bool delivered = false;
  worker.call([&] { return seen; }, main, [&](std::vector<int> r) {
    result = std::move(r);
    delivered = true;
  });
  ASSERT_TRUE(main.runUntil([&] { return delivered; }, 5s));
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(ranOffCaller);
  ASSERT_EQ(result.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(result[i], i);
}

TEST(SerialWorker, DeliversResultsOnlyWhenTheMainQueueRuns) {
  ManualExecutor main;
  SerialWorker worker("test-worker");
  std::atomic<bool> workDone{false};
  bool delivered = false;
  worker.call([&] { workDone = true; }, main, [&] { delivered = true; });
  while (!workDone) std::this_thread::sleep_for(1ms);
  // The worker has finished, but the result waits for the main thread.
  EXPECT_FALSE(delivered);
  main.runUntil([&] { return delivered; }, 5s);
  EXPECT_TRUE(delivered);
}

TEST(SerialWorker, DestroyingDropsWaitingJobsButFinishesTheCurrentOne) {
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<int> laterJobs{0};
  {
    SerialWorker worker("test-worker");
    worker.post([&] {
      started = true;
      while (!release) std::this_thread::sleep_for(1ms);
      finished = true;
    });
    for (int i = 0; i < 5; ++i) worker.post([&] { ++laterJobs; });
    while (!started) std::this_thread::sleep_for(1ms);
    std::thread releaser([&] {
      std::this_thread::sleep_for(20ms);
      release = true;
    });
    releaser.detach();
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(laterJobs, 0);
}
