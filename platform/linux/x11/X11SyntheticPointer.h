#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Geometry.h"

namespace platform::linux_qt {

namespace x11 {
class ReopeningConnection;
}

// Moves the real pointer and presses its left button with synthetic events
// (the XTEST extension), as the user's hand would; for self-tests. Positions
// are root-window pixels. Any thread, one at a time.
class X11SyntheticPointer {
 public:
  enum class Unavailable {
    noXServer,  // the X display cannot be reached
    noXTest,    // the server offers no XTEST extension
  };
  static std::string_view reason(Unavailable why);  // "no X server", "no XTEST extension"

  // `displayName` names the display; empty means $DISPLAY.
  static std::expected<std::unique_ptr<X11SyntheticPointer>, Unavailable> open(const std::string& displayName = {});
  ~X11SyntheticPointer();

  X11SyntheticPointer(const X11SyntheticPointer&) = delete;
  X11SyntheticPointer& operator=(const X11SyntheticPointer&) = delete;

  // Where the pointer is now; none when the server does not say.
  std::optional<Point> position();
  // A motion event to the point, through the input stream.
  void moveTo(Point pixel);
  void pressLeft();
  void releaseLeft();
  // Puts the pointer there at once, without an input event of the device.
  void warpTo(Point pixel);

 private:
  explicit X11SyntheticPointer(std::unique_ptr<x11::ReopeningConnection> connection);
  void fake(std::uint8_t type, std::uint8_t detail, Point pixel);

  std::unique_ptr<x11::ReopeningConnection> connection_;
};

}  // namespace platform::linux_qt
