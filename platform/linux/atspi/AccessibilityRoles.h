#pragma once

#include <string>
#include <string_view>

namespace platform::linux_qt {

// What an element's states add to its role.
struct RoleStates {
  bool multiLine = false;  // a text that holds several lines
};

// The role an element plays, in the reader's words ("AXTextArea",
// "AXSecureTextField", ...), from its AT-SPI role name as libatspi spells it
// ("text", "password text", "push button"). Both backends go through this
// one table: AT-SPI names its roles itself, and our own Qt elements are
// named the way Qt names them on the accessibility bus. A role without an
// entry becomes "AX" and its name in upper camel case ("scroll bar" gives
// "AXScrollBar").
std::string axRole(std::string_view atspiRoleName, RoleStates states);

}  // namespace platform::linux_qt
