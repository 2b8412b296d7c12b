/*
 * Sends log lines to a sink that collects them, then checks their fields, their order and which
 * levels get through.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Log.h"

using platform::LogLevel;
using platform::Logger;

TEST(Log, LinesCarrySubsystemCategoryAndLevelAndDebugIsOffByDefault) {
  struct Line {
    LogLevel level;
    std::string subsystem, category, message;
  };
  std::vector<Line> lines;
  platform::logging::setSink([&](LogLevel l, std::string_view s, std::string_view c,
                                 std::string_view m) {
    // The views are copied into strings, as the lines are read long after the call that supplied
    // them.
    lines.push_back({l, std::string(s), std::string(c), std::string(m)});
  });
  Logger hover("com.tavrinlabs.hovra", "hover");
  hover.debug("hidden");
  hover.log("shown");
  hover.error("failed");
  platform::logging::setMinimumLevel(LogLevel::debug);
  hover.debug("now shown");
  // Level and sink are put back before the assertions, which may return early; the sink refers to
  // the local `lines` and must not outlive it.
  platform::logging::setMinimumLevel(LogLevel::standard);
  platform::logging::useStandardError();

  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, LogLevel::standard);
  EXPECT_EQ(lines[0].subsystem, "com.tavrinlabs.hovra");
  EXPECT_EQ(lines[0].category, "hover");
  EXPECT_EQ(lines[0].message, "shown");
  EXPECT_EQ(lines[1].level, LogLevel::error);
  EXPECT_EQ(lines[2].message, "now shown");
}
