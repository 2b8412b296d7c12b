#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Executor.h"
#include "platform/Time.h"

namespace platform::sim {

// Stands in for the main thread's queue in tests: work posted from any thread
// waits until the test runs it, on the test's own thread.
class ManualExecutor final : public Executor {
 public:
  void post(std::function<void()> work) override;

  // Runs what is queued, including work posted while running, until the queue
  // is empty. Returns how many jobs ran.
  std::size_t runPending();

  // Waits up to `timeout` (real time) for work to arrive, then runs all that is
  // queued. Returns how many jobs ran. For tests that wait on a worker thread.
  std::size_t waitAndRun(Duration timeout);

  // Runs queued work as it arrives until `done` returns true or `timeout`
  // (real time) passes. Returns whether `done` became true.
  bool runUntil(const std::function<bool()>& done, Duration timeout);

  std::size_t queuedCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace platform::sim
