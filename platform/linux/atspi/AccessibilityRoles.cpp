/*
 * Turns an AT-SPI role name into a Role: first through a table of names that share a role, then by
 * comparing it with the name of each Role.
 */
#include "platform/linux/atspi/AccessibilityRoles.h"

#include <array>
#include <utility>

namespace platform::linux_qt {
namespace {

// AT-SPI roles that read as another one here.
constexpr std::array<std::pair<std::string_view, Role>, 11> alike{{
    {"entry", Role::text},
    {"editbar", Role::text},
    {"static", Role::label},
    {"caption", Role::label},
    {"icon", Role::image},
    {"check menu item", Role::menuItem},
    {"radio menu item", Role::menuItem},
    {"tearoff menu item", Role::menuItem},
    {"toggle button", Role::pushButton},
    {"push button menu", Role::pushButton},
    {"tree-table", Role::treeTable},
}};

}  // namespace

Role roleFromAtspiName(std::string_view name) {
  for (const auto& [atspi, role] : alike) {
    if (name == atspi) return role;
  }
  // Roles numbered above separator are not tried, so one added after it reads as unknown unless
  // the table names it.
  for (int i = 0; i <= static_cast<int>(Role::separator); ++i) {
    const auto role = static_cast<Role>(i);
    if (atspiName(role) == name) return role;
  }
  return Role::unknown;
}

}  // namespace platform::linux_qt
