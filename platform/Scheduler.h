#pragma once

#include <cstdint>
#include <functional>

#include "platform/Time.h"

namespace platform {

// Identifies a scheduled timer; 0 is never a valid id.
using TimerId = std::uint64_t;

// Timers on the main thread. Callbacks run on the main thread, one at a time,
// never from inside schedule() itself. Cancelling an unknown, fired or
// already cancelled timer does nothing.
class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Runs `action` once, `delay` from now (a negative delay counts as zero).
  virtual TimerId runAfter(Duration delay, std::function<void()> action) = 0;

  // Runs `action` every `interval` (at least 1 ns) until cancelled; the first
  // run comes one interval from now.
  virtual TimerId runEvery(Duration interval, std::function<void()> action) = 0;

  // Stops a timer: its action will not run again, even when it was already due.
  virtual void cancel(TimerId id) = 0;
};

}  // namespace platform
