#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/Executor.h"

namespace platform {

// One thread that runs posted work one job at a time, in the order posted.
// The objects the application treats as actors (the translator, the picture
// reader) keep their state on one of these: whatever touches that state runs
// here, so it needs no lock. Results go back to the main thread through an
// Executor.
//
// Destroying the worker lets the job in progress finish, drops the jobs still
// waiting and joins the thread; it must not be destroyed from its own thread.
class SerialWorker final : public Executor {
 public:
  explicit SerialWorker(std::string name);
  ~SerialWorker() override;

  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> work) override;

  // Runs `work` here, then hands its result to `done` on `deliverTo`
  // (usually the main thread).
  template <class Work, class Done>
  void call(Work work, Executor& deliverTo, Done done) {
    post([work = std::move(work), done = std::move(done), &deliverTo]() mutable {
      if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        work();
        deliverTo.post([done = std::move(done)]() mutable { done(); });
      } else {
        auto result = work();
        deliverTo.post([done = std::move(done), result = std::move(result)]() mutable {
          done(std::move(result));
        });
      }
    });
  }

  // True when called from the worker's own thread.
  bool isCurrentThread() const;

  const std::string& name() const { return name_; }

 private:
  void loop();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
