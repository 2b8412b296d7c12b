#include "platform/Clock.h"

#include <cmath>
#include <limits>

namespace platform {

Duration secondsToDuration(double seconds) {
  if (std::isnan(seconds)) return Duration::zero();
  const double nanos = std::round(seconds * 1e9);
  constexpr auto kMax = std::numeric_limits<Duration::rep>::max();
  constexpr auto kMin = std::numeric_limits<Duration::rep>::min();
  if (nanos >= static_cast<double>(kMax)) return Duration(kMax);
  if (nanos <= static_cast<double>(kMin)) return Duration(kMin);
  return Duration(static_cast<Duration::rep>(nanos));
}

MonotonicTime SystemClock::monotonicNow() const {
  return std::chrono::duration_cast<MonotonicTime>(
      std::chrono::steady_clock::now().time_since_epoch());
}

WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

}  // namespace platform
