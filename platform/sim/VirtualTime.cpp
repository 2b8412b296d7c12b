#include "platform/sim/VirtualTime.h"

#include <algorithm>

namespace platform::sim {

namespace {
// 2026-01-01T00:00:00Z
constexpr std::chrono::seconds kDefaultWallStart{1767225600};
}  // namespace

VirtualClock::VirtualClock()
    : VirtualClock(std::chrono::seconds(1000), WallTime(kDefaultWallStart)) {}

VirtualClock::VirtualClock(MonotonicTime monotonicStart, WallTime wallStart)
    : monotonic_(monotonicStart), wall_(wallStart) {}

void VirtualClock::advance(Duration step) {
  if (step <= Duration::zero()) return;
  monotonic_ += step;
  wall_ += std::chrono::duration_cast<WallTime::duration>(step);
}

TimerId VirtualScheduler::add(MonotonicTime due, Duration interval, std::function<void()> action) {
  const TimerId id = ++lastId_;
  const Key key{due, sequence_++};
  queue_.emplace(key, Timer{id, interval, std::move(action)});
  byId_.emplace(id, key);
  return id;
}

TimerId VirtualScheduler::runAfter(Duration delay, std::function<void()> action) {
  return add(clock_.monotonicNow() + std::max(delay, Duration::zero()), Duration::zero(),
             std::move(action));
}

TimerId VirtualScheduler::runEvery(Duration interval, std::function<void()> action) {
  interval = std::max(interval, Duration(1));
  return add(clock_.monotonicNow() + interval, interval, std::move(action));
}

void VirtualScheduler::cancel(TimerId id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  queue_.erase(it->second);
  byId_.erase(it);
}

std::optional<MonotonicTime> VirtualScheduler::nextDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first.first;
}

void VirtualScheduler::advance(Duration step) {
  const MonotonicTime target = clock_.monotonicNow() + std::max(step, Duration::zero());
  while (!queue_.empty() && queue_.begin()->first.first <= target) {
    auto node = queue_.extract(queue_.begin());
    const MonotonicTime due = node.key().first;
    Timer timer = std::move(node.mapped());
    byId_.erase(timer.id);
    clock_.advance(due - clock_.monotonicNow());
    if (timer.interval > Duration::zero()) {
      // Re-arm under the same id before running, so the action may cancel it.
      const Key key{due + timer.interval, sequence_++};
      byId_.emplace(timer.id, key);
      auto action = timer.action;
      queue_.emplace(key, std::move(timer));
      action();
    } else {
      timer.action();
    }
  }
  clock_.advance(target - clock_.monotonicNow());
}

}  // namespace platform::sim
