#pragma once

// What the desktop this process runs on offers to commands that need more
// than a window: an X server that answers, its XTEST extension (synthetic
// pointer and key events), and the accessibility bus.

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_qt {

// Whether an X server answers at `display` (a value of DISPLAY); false for
// an empty one. Needs no Qt.
bool xServerAnswers(std::string_view display);

// Whether a Wayland compositor listens at `display` (a value of
// WAYLAND_DISPLAY: a socket name in $XDG_RUNTIME_DIR, or an absolute path);
// false for an empty one. Needs no Qt.
bool waylandAnswers(std::string_view display);

// Whether there is a desktop to draw on: the X server DISPLAY names answers,
// or, with no DISPLAY, a compositor listens where WAYLAND_DISPLAY says.
// Needs no Qt.
bool hasDisplay();

struct DesktopNeeds {
  bool xServer = false;
  bool xTest = false;
  bool accessibilityBus = false;
};

// The first need this desktop does not meet, as a phrase for a report:
// "no X server answers", "the X server has no XTEST extension", "no
// accessibility bus answers"; none when it meets them all. The
// accessibility bus is asked on the session bus, waiting at most 10 s. Main
// thread, once the Qt application exists.
std::optional<std::string> desktopLacks(const DesktopNeeds& needs);

}  // namespace platform::linux_qt
