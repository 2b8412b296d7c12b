#include <algorithm>
#include <array>

#include "platform/AccessibilityRoles.h"

namespace platform {
namespace {

struct RoleName {
  Role role;
  std::string_view atspi;
};

// Every role with AT-SPI's name of it.
constexpr std::array<RoleName, 41> roleNames{{
    {Role::unknown, "unknown"},
    {Role::application, "application"},
    {Role::frame, "frame"},
    {Role::window, "window"},
    {Role::dialog, "dialog"},
    {Role::alert, "alert"},
    {Role::text, "text"},
    {Role::passwordText, "password text"},
    {Role::label, "label"},
    {Role::heading, "heading"},
    {Role::paragraph, "paragraph"},
    {Role::panel, "panel"},
    {Role::filler, "filler"},
    {Role::grouping, "grouping"},
    {Role::section, "section"},
    {Role::documentWeb, "document web"},
    {Role::documentFrame, "document frame"},
    {Role::scrollPane, "scroll pane"},
    {Role::scrollBar, "scroll bar"},
    {Role::image, "image"},
    {Role::pushButton, "push button"},
    {Role::checkBox, "check box"},
    {Role::radioButton, "radio button"},
    {Role::menuBar, "menu bar"},
    {Role::menu, "menu"},
    {Role::menuItem, "menu item"},
    {Role::comboBox, "combo box"},
    {Role::list, "list"},
    {Role::listItem, "list item"},
    {Role::link, "link"},
    {Role::table, "table"},
    {Role::tableRow, "table row"},
    {Role::tableCell, "table cell"},
    {Role::treeTable, "tree table"},
    {Role::pageTabList, "page tab list"},
    {Role::pageTab, "page tab"},
    {Role::toolBar, "tool bar"},
    {Role::statusBar, "status bar"},
    {Role::slider, "slider"},
    {Role::spinButton, "spin button"},
    {Role::separator, "separator"},
}};

const RoleName& namesOf(Role role) {
  const auto found = std::ranges::find(roleNames, role, &RoleName::role);
  return found == roleNames.end() ? roleNames.front() : *found;
}

}  // namespace

std::string_view atspiName(Role role) { return namesOf(role).atspi; }

}  // namespace platform
