#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "platform/Geometry.h"

namespace platform {

// Mouse buttons held down, as bits of an unsigned integer. Only real buttons
// count: the wheel's steps are not buttons that can be held.
namespace mouseButtons {

inline constexpr std::uint32_t primary = 1u << 0;    // usually the left button
inline constexpr std::uint32_t secondary = 1u << 1;  // usually the right button
inline constexpr std::uint32_t middle = 1u << 2;

}  // namespace mouseButtons

// What the pointer and the keyboard are doing at one moment.
struct PointerState {
  // In global points (origin at the bottom left of the main display, y upwards).
  Point location;
  // The modifier keys held (platform/KeyModifiers.h); lock keys and other
  // bits may be set too and mean nothing here.
  std::uint64_t modifiers = 0;
  // The mouse buttons held (mouseButtons above).
  std::uint32_t buttons = 0;

  bool operator==(const PointerState&) const = default;
};

enum class PointerError {
  waylandSession,  // the session's compositor does not let us follow the pointer
  noDisplay,       // no display server could be reached
  connectionLost,  // the display server dropped the connection
};

// One fixed English sentence per case.
std::string_view message(PointerError error);

// The desktop's pointer, as one application may watch it wherever it goes.
class Pointer {
 public:
  virtual ~Pointer() = default;

  // Where the pointer is and which keys and buttons are held, in one question
  // to the desktop. Cheap enough to ask many times a second.
  virtual std::expected<PointerState, PointerError> state() = 0;

  // Lets a watcher stop asking while nothing happens. Asks to be told of the
  // first change of the location, the buttons or the modifier keys since the
  // last state(): `woken` then runs once, on the main thread and never inside
  // this call (at once when such a change came already). Returns false when
  // this pointer cannot tell, and never calls `woken`: the watcher must keep
  // asking. A new call replaces the watch before it. Main thread only.
  virtual bool wakeOnChange(std::function<void()> woken) {
    (void)woken;
    return false;
  }
  // Ends the watch, if any: its `woken` will not run.
  virtual void stopWaking() {}
};

}  // namespace platform
