#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/Scheduler.h"

namespace platform::linux_qt {

// Timers on the main thread's Qt event loop that count on the boot-time
// clock, which goes on counting while the machine is suspended: a wait of
// five minutes that spans a night's suspend is over on waking. (Qt's own
// timers count on the monotonic clock, which stops during a suspend.) Each
// timer is a timerfd watched by the event loop. A timer that cannot be made
// falls back to a Qt timer of the same length.
class BootTimeScheduler final : public Scheduler {
 public:
  BootTimeScheduler();
  ~BootTimeScheduler() override;

  BootTimeScheduler(const BootTimeScheduler&) = delete;
  BootTimeScheduler& operator=(const BootTimeScheduler&) = delete;

  TimerId runAfter(Duration delay, std::function<void()> action) override;
  TimerId runEvery(Duration interval, std::function<void()> action) override;
  void cancel(TimerId id) override;


 private:
  struct Timer;
  TimerId start(Duration delay, bool repeating, std::function<void()> action);
  void fired(TimerId id);

  std::unordered_map<TimerId, std::unique_ptr<Timer>> timers_;
  TimerId lastId_ = 0;
};

}  // namespace platform::linux_qt
