#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/overlay/OverlayController.h"
#include "platform/Geometry.h"
#include "platform/Time.h"

class QMimeData;

namespace platform::linux_qt {
class X11SyntheticPointer;
}

// The copy self-test (--selftest-copy): shows a translation plate over a
// window of its own, clicks beside it and on it with real pointer events,
// and prints whether the plate took the click and copied the translation.
namespace SelfTest {

// Runs the test on the main thread; the Qt event loop keeps running while it
// waits, so the overlay answers the clicks. Prints five "true"/"false" lines,
// or one SKIPPED line when this process may not send clicks. Returns the
// exit status.
int copyCheck(const std::function<void(std::string_view)>& print);

// What a click needs besides the overlay.
struct ClickParts {
  platform::linux_qt::X11SyntheticPointer& pointer;
  // Global points (bottom-left origin) to root pixels.
  std::function<platform::Point(platform::Point)> toPixel;
  // Waits while the main thread goes on serving events.
  std::function<void(platform::Duration)> wait;
};

// One left click at a point in global coordinates (bottom-left origin): the
// pointer moves there, the overlay hears of it, the button goes down and up.
void click(OverlayController& overlay, const ClickParts& parts, platform::Point point);

// Everything the desktop's clipboard holds now, every format; null when it
// holds nothing.
std::unique_ptr<QMimeData> saveClipboard();
// Puts saved content back (null: leaves the clipboard empty). X11 clipboard
// content lives with its owner: once this process ends, it survives only
// when a clipboard manager took it over.
void restoreClipboard(std::unique_ptr<QMimeData> saved);

}  // namespace SelfTest
