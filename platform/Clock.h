#pragma once

#include "platform/Time.h"

namespace platform {

// Source of time. Code that waits or measures takes a Clock so tests can
// substitute virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time: never jumps back, unaffected by changes of the wall clock.
  virtual MonotonicTime monotonicNow() const = 0;
  // Wall-clock time.
  virtual WallTime wallNow() const = 0;
};

// The machine's clocks (steady clock for monotonic time).
class SystemClock final : public Clock {
 public:
  MonotonicTime monotonicNow() const override;
  WallTime wallNow() const override;
};

}  // namespace platform
