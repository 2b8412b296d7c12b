#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/x11/LinuxScreenCapturePermission.h"

using platform::LogLevel;

TEST(LinuxScreenCapturePermissionTest, AlwaysGrantedAndTheSettingsPageOnlyLogs) {
  std::vector<std::string> lines;
  platform::logging::setSink([&](LogLevel, std::string_view subsystem, std::string_view category,
                                 std::string_view message) {
    lines.push_back(std::string(subsystem) + " " + std::string(category) + ": " + std::string(message));
  });
  platform::linux_qt::LinuxScreenCapturePermission permission;
  EXPECT_TRUE(permission.isGranted());
  permission.request();
  EXPECT_TRUE(permission.isGranted());
  EXPECT_TRUE(lines.empty());

  permission.openSettingsPage();
  platform::logging::useStandardError();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("com.tavrinlabs.hovra pictures: ", 0), 0u) << lines[0];
}
