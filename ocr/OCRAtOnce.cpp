// Work shared out over a few threads for the reading engine.
//
// The helpers are started once and then wait for work: a thread started for
// each read, or one the caller waits to see end, costs most on a busy
// machine, where a new or waking thread may wait several milliseconds for a
// processor. So the caller never waits for a helper that has not taken a
// piece: it does what is left itself, and helpers that come late find
// nothing.

#include "ocr/OCREngineDetail.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace ocr {

namespace {

// One call of forEachAtOnce. Helpers keep it alive for as long as they look
// at it, which may be after the call has returned; they only call `work`
// while a piece is left, and none is left once the call returns.
class Job {
 public:
  Job(std::size_t count, const std::function<bool(std::size_t)>& work)
      : count_(count), work_(&work) {}

  // Takes pieces and works on them until none is left.
  void share() {
    while (const auto i = take()) finish((*work_)(*i));
  }

  // Waits until every piece handed out is finished and none is left.
  void wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return busy_ == 0 && nothingLeft(); });
  }

 private:
  std::optional<std::size_t> take() {
    const std::lock_guard lock(mutex_);
    if (nothingLeft()) return std::nullopt;
    ++busy_;
    return next_++;
  }

  void finish(bool carryOn) {
    const std::lock_guard lock(mutex_);
    --busy_;
    if (!carryOn) stopped_ = true;
    if (busy_ == 0 && nothingLeft()) ended_.notify_all();
  }

  bool nothingLeft() const { return stopped_ || next_ >= count_; }

  const std::size_t count_;
  const std::function<bool(std::size_t)>* work_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t next_ = 0;
  std::size_t busy_ = 0;
  bool stopped_ = false;
};

// Helper threads of the process, started as they are first needed (up to
// the most any call asked for) and kept; each waits for a job to join.
class Helpers {
 public:
  // Asks `helpers` helpers to join `job`; returns how many may come.
  std::size_t offer(const std::shared_ptr<Job>& job, std::size_t helpers) {
    const std::lock_guard lock(mutex_);
    while (threads_ < helpers) {
      try {
        std::thread([this] { serve(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        break;
      }
    }
    const std::size_t coming = std::min(helpers, threads_);
    for (std::size_t i = 0; i < coming; ++i) waiting_.push_back(job);
    if (coming > 0) offered_.notify_all();
    return coming;
  }

 private:
  void serve() {
    while (true) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        offered_.wait(lock, [this] { return !waiting_.empty(); });
        job = std::move(waiting_.front());
        waiting_.pop_front();
      }
      job->share();
    }
  }

  std::mutex mutex_;
  std::condition_variable offered_;
  std::deque<std::shared_ptr<Job>> waiting_;
  std::size_t threads_ = 0;
};

Helpers& helpers() {
  // Never destroyed: its threads wait on it until the process ends.
  static Helpers* const instance = new Helpers;
  return *instance;
}

}  // namespace

void detail::forEachAtOnce(std::size_t count, int threads,
                           const std::function<bool(std::size_t)>& work) {
  const std::size_t wanted =
      threads > 1 && count > 1 ? std::min(static_cast<std::size_t>(threads), count) - 1 : 0;
  if (wanted == 0) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!work(i)) return;
    }
    return;
  }
  std::shared_ptr<Job> job;
  try {
    job = std::make_shared<Job>(count, work);
    helpers().offer(job, wanted);
  } catch (const std::bad_alloc&) {
    // Without a job, or without helpers: this thread does it all.
    if (!job) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!work(i)) return;
      }
      return;
    }
  }
  job->share();
  job->wait();
}

}  // namespace ocr
