#include <gtest/gtest.h>

#include "platform/linux/atspi/StalledApplications.h"
#include "platform/sim/VirtualTime.h"

using namespace std::chrono_literals;
using platform::linux_qt::StalledApplications;

namespace {

TEST(StalledApplications, ATimeoutQuietsThatApplicationForTwoSeconds) {
  platform::sim::VirtualClock clock;
  StalledApplications stalled(clock);
  EXPECT_FALSE(stalled.isStalled(":1.42"));
  stalled.timedOut(":1.42");
  EXPECT_TRUE(stalled.isStalled(":1.42"));
  EXPECT_FALSE(stalled.isStalled(":1.43"));
  clock.advance(1999ms);
  EXPECT_TRUE(stalled.isStalled(":1.42"));
  clock.advance(1ms);
  EXPECT_FALSE(stalled.isStalled(":1.42"));
  // Another timeout starts another quiet time.
  stalled.timedOut(":1.42");
  clock.advance(1s);
  EXPECT_TRUE(stalled.isStalled(":1.42"));
}

}  // namespace
