#include "platform/sim/ManualExecutor.h"

#include <chrono>

namespace platform::sim {

void ManualExecutor::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  arrived_.notify_all();
}

std::size_t ManualExecutor::runPending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    ++ran;
  }
}

std::size_t ManualExecutor::waitAndRun(Duration timeout) {
  {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
  }
  return runPending();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runPending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      lock.unlock();
      runPending();
      return done();
    }
  }
}

std::size_t ManualExecutor::queuedCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace platform::sim
