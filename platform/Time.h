#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Durations and monotonic instants are whole nanoseconds, so waits and
// schedules compare exactly (no floating-point drift).
using Duration = std::chrono::nanoseconds;

// A point on the monotonic clock: nanoseconds since an arbitrary start.
// Only differences between two instants of the same clock mean anything.
using MonotonicTime = std::chrono::nanoseconds;

// Wall-clock time, for stored dates and for showing to the user.
using WallTime = std::chrono::system_clock::time_point;

// Seconds as a duration, rounded to the nearest nanosecond. For settings
// stored as seconds in a double (hover delay, hold delay).
Duration secondsToDuration(double seconds);

}  // namespace platform
