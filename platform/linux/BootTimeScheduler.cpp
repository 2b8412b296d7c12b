#include "platform/linux/BootTimeScheduler.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/UniqueFd.h"

namespace platform::linux_qt {

struct BootTimeScheduler::Timer {
  UniqueFd fd;
  std::unique_ptr<QSocketNotifier> notifier;  // goes before fd
  std::unique_ptr<QTimer> fallback;
  bool repeating = false;
  std::function<void()> action;
};

namespace {

timespec toTimespec(Duration d) {
  using namespace std::chrono;
  // Zero would disarm the timer: the soonest it can be is one nanosecond.
  const auto ns = std::max<std::int64_t>(duration_cast<nanoseconds>(d).count(), 1);
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

BootTimeScheduler::BootTimeScheduler() = default;

BootTimeScheduler::~BootTimeScheduler() = default;

TimerId BootTimeScheduler::runAfter(Duration delay, std::function<void()> action) {
  return start(delay, false, std::move(action));
}

TimerId BootTimeScheduler::runEvery(Duration interval, std::function<void()> action) {
  return start(std::max(interval, Duration(1)), true, std::move(action));
}

void BootTimeScheduler::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Not deleted here: cancel may come from inside the timer's own action.
  Timer* timer = it->second.release();
  timers_.erase(it);
  if (timer->notifier) timer->notifier->setEnabled(false);
  if (timer->fallback) timer->fallback->stop();
  QTimer::singleShot(0, [timer] { delete timer; });
}

TimerId BootTimeScheduler::start(Duration delay, bool repeating, std::function<void()> action) {
  const TimerId id = ++lastId_;
  auto timer = std::make_unique<Timer>();
  timer->repeating = repeating;
  timer->action = std::move(action);
  timer->fd.reset(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  itimerspec when{};
  when.it_value = toTimespec(delay);
  if (repeating) when.it_interval = toTimespec(delay);
  if (timer->fd && ::timerfd_settime(timer->fd.get(), 0, &when, nullptr) == 0) {
    timer->notifier = std::make_unique<QSocketNotifier>(timer->fd.get(), QSocketNotifier::Read);
    QObject::connect(timer->notifier.get(), &QSocketNotifier::activated, timer->notifier.get(), [this, id] {
      auto it = timers_.find(id);
      if (it == timers_.end()) return;
      std::uint64_t expirations = 0;
      if (::read(it->second->fd.get(), &expirations, sizeof expirations) < 0 && errno == EAGAIN) return;
      fired(id);
    });
  } else {
    timer->fd.reset();
    using namespace std::chrono;
    timer->fallback = std::make_unique<QTimer>();
    timer->fallback->setSingleShot(!repeating);
    timer->fallback->setTimerType(Qt::PreciseTimer);
    const auto ms = duration_cast<milliseconds>(delay + milliseconds(1) - nanoseconds(1)).count();
    timer->fallback->setInterval(static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX)));
    QObject::connect(timer->fallback.get(), &QTimer::timeout, timer->fallback.get(), [this, id] { fired(id); });
    timer->fallback->start();
  }
  timers_.emplace(id, std::move(timer));
  return id;
}

void BootTimeScheduler::fired(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  if (it->second->repeating) {
    // Copied: the action may cancel its own timer.
    const std::function<void()> action = it->second->action;
    action();
    return;
  }
  // Forgotten before it runs, so the action may set new timers freely.
  std::function<void()> action = std::move(it->second->action);
  cancel(id);
  action();
}

}  // namespace platform::linux_qt
