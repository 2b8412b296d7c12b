#include <gtest/gtest.h>

#include "platform/linux/atspi/AccessibilityRoles.h"

using platform::Role;
using platform::linux_qt::roleFromAtspiName;

namespace {

TEST(AccessibilityRoles, ReadAtspiRoleNamesAsRoles) {
  const struct {
    const char* atspi;
    Role role;
  } cases[] = {
      {"password text", Role::passwordText},
      {"text", Role::text},
      {"entry", Role::text},
      {"editbar", Role::text},
      {"label", Role::label},
      {"static", Role::label},
      {"caption", Role::label},
      {"heading", Role::heading},
      {"menu item", Role::menuItem},
      {"check menu item", Role::menuItem},
      {"combo box", Role::comboBox},
      {"push button", Role::pushButton},
      {"toggle button", Role::pushButton},
      {"image", Role::image},
      {"icon", Role::image},
      {"frame", Role::frame},
      {"dialog", Role::dialog},
      {"application", Role::application},
      {"document web", Role::documentWeb},
      {"scroll bar", Role::scrollBar},
      {"scroll pane", Role::scrollPane},
      {"page tab list", Role::pageTabList},
      {"table cell", Role::tableCell},
      {"tree table", Role::treeTable},
      {"tree-table", Role::treeTable},
      // Roles the code has no use for, and names of none.
      {"calendar", Role::unknown},
      {"", Role::unknown},
      {"Text", Role::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(roleFromAtspiName(c.atspi), c.role) << c.atspi;
}

TEST(AccessibilityRoles, EveryRoleHasItsOwnAtspiName) {
  for (int i = 0; i <= static_cast<int>(Role::separator); ++i) {
    const auto role = static_cast<Role>(i);
    EXPECT_EQ(roleFromAtspiName(platform::atspiName(role)), role) << platform::atspiName(role);
  }
}

}  // namespace
