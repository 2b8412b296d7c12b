#include "ocr/OCRMemory.h"

#include "ocr/ort/OrtTensorMemory.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace ocr {

namespace {

// Trims the C library's heaps once reads have stopped for a while.
class QuietTrimmer {
 public:
  void readEnded() {
    {
      std::lock_guard lock(mutex_);
      due_ = std::chrono::steady_clock::now() + kQuietBeforeTrim;
      if (!started_) {
        started_ = true;
        // Lives as long as the process: it sleeps until a read has ended.
        std::thread([this] { run(); }).detach();
      }
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return due_.has_value(); });
      // A read that ends meanwhile moves the moment on; spurious wake-ups
      // come back here too.
      if (std::chrono::steady_clock::now() < *due_) {
        wake_.wait_until(lock, *due_);
        continue;
      }
      due_.reset();
      lock.unlock();
      ort::TensorMemory::shared().returnKept();
      malloc_trim(0);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool started_ = false;
};

QuietTrimmer& trimmer() {
  // Never destroyed: its thread may still wait at exit.
  static QuietTrimmer* const instance = new QuietTrimmer();
  return *instance;
}

}  // namespace

void shareHeapsBetweenThreads() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_ARENA_MAX, 2); });
}

void releaseReadMemory() {
  ort::TensorMemory::shared().returnKept(kKeptBetweenReads);
  trimmer().readEnded();
}

void releaseFreeMemory() {
  ort::TensorMemory::shared().returnKept();
  // Also hands back whole free pages inside each heap, not only at its top.
  malloc_trim(0);
}

}  // namespace ocr
