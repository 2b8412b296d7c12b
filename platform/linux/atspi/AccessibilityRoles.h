#pragma once

#include <string_view>

#include "platform/AccessibilityRoles.h"

namespace platform::linux_qt {

// The role of an AT-SPI role name as libatspi spells it
// (atspi_role_get_name: "text", "password text", "push button"); roles of
// the same kind share one ("entry" is a text, "icon" an image), and a name
// of no role here is `unknown`.
Role roleFromAtspiName(std::string_view atspiRoleName);

}  // namespace platform::linux_qt
