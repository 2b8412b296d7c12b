#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <unordered_map>

#include "platform/Scheduler.h"

namespace platform::linux_qt {

// Timers on the Qt event loop of the main thread. Qt timers keep firing while
// a menu or modal dialog runs its own loop, which is what the application's
// periodic work needs. Durations are rounded up to whole milliseconds.
class QtScheduler final : public Scheduler {
 public:
  QtScheduler() = default;
  ~QtScheduler() override;

  TimerId runAfter(Duration delay, std::function<void()> action) override;
  TimerId runEvery(Duration interval, std::function<void()> action) override;
  void cancel(TimerId id) override;


 private:
  TimerId start(Duration delay, bool repeating, std::function<void()> action);

  std::unordered_map<TimerId, QTimer*> timers_;
  TimerId lastId_ = 0;
};

}  // namespace platform::linux_qt
