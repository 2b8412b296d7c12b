/*
 * Runs each action from a QTimer of its own, kept in a table by id. A one-shot timer leaves the
 * table just before its action runs, a repeating one when it is cancelled. The destructor deletes
 * whatever is left, so those actions no longer run.
 */
#include "platform/linux/qt/QtScheduler.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace platform::linux_qt {

namespace {
// Adding just under a millisecond before truncating rounds up: 1.2 ms gives 2, while exactly 1 ms
// stays 1. Waits too long for an int are capped.
int toMilliseconds(Duration d) {
  using namespace std::chrono;
  if (d <= Duration::zero()) return 0;
  const auto ms = duration_cast<milliseconds>(d + milliseconds(1) - nanoseconds(1)).count();
  return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}
}  // namespace

QtScheduler::~QtScheduler() {
  for (auto& [id, timer] : timers_) delete timer;
}

TimerId QtScheduler::start(Duration delay, bool repeating, std::function<void()> action) {
  const TimerId id = ++lastId_;
  auto* timer = new QTimer();
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!repeating);
  timer->setInterval(toMilliseconds(delay));
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, action = std::move(action)] {
    if (!repeating) {
      // Forget the timer before running, so the action may set new ones freely;
      // the QTimer itself goes once control is back in the event loop.
      auto it = timers_.find(id);
      if (it == timers_.end()) return;
      it->second->deleteLater();
      timers_.erase(it);
    }
    action();
  });
  timers_.emplace(id, timer);
  timer->start();
  return id;
}

TimerId QtScheduler::runAfter(Duration delay, std::function<void()> action) {
  return start(delay, false, std::move(action));
}

TimerId QtScheduler::runEvery(Duration interval, std::function<void()> action) {
  // Qt fires a zero-interval timer on every pass of the event loop, hence the floor of one
  // millisecond.
  return start(std::max(interval, Duration(std::chrono::milliseconds(1))), true, std::move(action));
}

void QtScheduler::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  // An action may cancel its own timer, so the timer and the closure it holds must outlive this
  // call.
  it->second->deleteLater();
  timers_.erase(it);
}

}  // namespace platform::linux_qt
