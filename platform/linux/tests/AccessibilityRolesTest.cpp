#include <gtest/gtest.h>

#include "platform/linux/atspi/AccessibilityRoles.h"

using platform::linux_qt::axRole;

namespace {

TEST(AccessibilityRoles, TranslateAtspiRolesAndStatesIntoTheReadersWords) {
  const struct {
    const char* atspi;
    bool multiLine;
    const char* ax;
  } cases[] = {
      {"password text", false, "AXSecureTextField"},
      {"password text", true, "AXSecureTextField"},  // a secret stays one, lines or not
      {"text", true, "AXTextArea"},
      {"text", false, "AXTextField"},
      {"entry", false, "AXTextField"},
      {"entry", true, "AXTextArea"},
      {"label", false, "AXStaticText"},
      {"static", false, "AXStaticText"},
      {"heading", false, "AXHeading"},
      {"menu item", false, "AXMenuItem"},
      {"combo box", false, "AXComboBox"},
      {"push button", false, "AXButton"},
      {"image", false, "AXImage"},
      {"frame", false, "AXWindow"},
      {"dialog", false, "AXWindow"},
      {"application", false, "AXApplication"},
      {"document web", false, "AXWebArea"},
      // Anything else keeps its own name.
      {"scroll bar", false, "AXScrollBar"},
      {"tree-table", true, "AXTreeTable"},
      {"", false, "AXUnknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(axRole(c.atspi, {.multiLine = c.multiLine}), c.ax) << c.atspi;
}

}  // namespace
