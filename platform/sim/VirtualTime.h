#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace platform::sim {

// A clock that moves only when told to.
class VirtualClock final : public Clock {
 public:
  // Starts at a monotonic time of 1000 s and a wall time of 2026-01-01 00:00 UTC.
  VirtualClock();
  VirtualClock(MonotonicTime monotonicStart, WallTime wallStart);

  MonotonicTime monotonicNow() const override { return monotonic_; }
  WallTime wallNow() const override { return wall_; }

  // Moves both clocks forward (a negative step is ignored).
  void advance(Duration step);
  // Changes only the wall clock, as a user or time server would.
  void setWallTime(WallTime wall) { wall_ = wall; }

 private:
  MonotonicTime monotonic_;
  WallTime wall_;
};

// Timers in virtual time. Nothing fires until the test moves time with
// advance(); then every timer that falls due fires in order of its due time,
// and timers due at the same time fire in the order they were set. Timers set
// by a firing action fire in the same advance when they fall due within it.
class VirtualScheduler final : public Scheduler {
 public:
  explicit VirtualScheduler(VirtualClock& clock) : clock_(clock) {}

  TimerId runAfter(Duration delay, std::function<void()> action) override;
  TimerId runEvery(Duration interval, std::function<void()> action) override;
  void cancel(TimerId id) override;

  // Moves time forward by `step`, firing what falls due on the way.
  void advance(Duration step);
  // Fires what is due now without moving time.
  void runDue() { advance(Duration::zero()); }

  // Number of timers still set.
  std::size_t pendingCount() const { return byId_.size(); }
  // When the next timer falls due, if any.
  std::optional<MonotonicTime> nextDue() const;

 private:
  struct Timer {
    TimerId id;
    Duration interval;  // zero for a one-shot timer
    std::function<void()> action;
  };
  using Key = std::pair<MonotonicTime, std::uint64_t>;  // due time, order of setting

  TimerId add(MonotonicTime due, Duration interval, std::function<void()> action);

  VirtualClock& clock_;
  std::map<Key, Timer> queue_;
  std::map<TimerId, Key> byId_;
  std::uint64_t sequence_ = 0;
  TimerId lastId_ = 0;
};

}  // namespace platform::sim
