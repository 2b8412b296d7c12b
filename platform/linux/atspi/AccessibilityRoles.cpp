#include "platform/linux/atspi/AccessibilityRoles.h"

#include <array>
#include <cctype>
#include <utility>

namespace platform::linux_qt {
namespace {

// Roles whose name differs from the plain translation of the AT-SPI name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> table{{
    {"password text", "AXSecureTextField"},
    {"label", "AXStaticText"},
    {"static", "AXStaticText"},
    {"caption", "AXStaticText"},
    {"heading", "AXHeading"},
    {"menu item", "AXMenuItem"},
    {"check menu item", "AXMenuItem"},
    {"radio menu item", "AXMenuItem"},
    {"tearoff menu item", "AXMenuItem"},
    {"combo box", "AXComboBox"},
    {"push button", "AXButton"},
    {"toggle button", "AXButton"},
    {"push button menu", "AXButton"},
    {"image", "AXImage"},
    {"icon", "AXImage"},
    {"frame", "AXWindow"},
    {"window", "AXWindow"},
    {"dialog", "AXWindow"},
    {"alert", "AXWindow"},
    {"application", "AXApplication"},
    {"panel", "AXGroup"},
    {"filler", "AXGroup"},
    {"grouping", "AXGroup"},
    {"section", "AXGroup"},
    {"document web", "AXWebArea"},
    {"scroll pane", "AXScrollArea"},
    {"table", "AXTable"},
    {"table row", "AXRow"},
    {"table cell", "AXCell"},
    {"link", "AXLink"},
}};

// Roles of editable or selectable text: one line or several.
constexpr std::array<std::string_view, 3> textRoles{"text", "entry", "editbar"};

}  // namespace

std::string axRole(std::string_view name, RoleStates states) {
  for (const std::string_view text : textRoles) {
    if (name == text) return states.multiLine ? "AXTextArea" : "AXTextField";
  }
  for (const auto& [atspi, ax] : table) {
    if (name == atspi) return std::string(ax);
  }
  std::string out = "AX";
  bool wordStart = true;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '_') {
      wordStart = true;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    out += static_cast<char>(wordStart ? std::toupper(u) : u);
    wordStart = false;
  }
  return out == "AX" ? "AXUnknown" : out;
}

}  // namespace platform::linux_qt
