#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "platform/linux/x11/X11Connection.h"

namespace xvfb_testing {

// A client of a test server that types with synthetic key events (XTest) and
// holds key grabs of its own, as another application would.
class X11Keyboard {
 public:
  explicit X11Keyboard(const std::string& display);
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  bool connected() const;
  xcb_keycode_t keycode(std::uint32_t keysym) const;

  // Presses the modifier keys, then the key, and lets go in reverse order.
  void type(std::uint32_t keysym, std::initializer_list<std::uint32_t> modifierKeysyms = {});
  void press(std::uint32_t keysym);
  void release(std::uint32_t keysym);

  // Grabs a key on the root window as any other application would; true
  // when the server granted it.
  bool grab(std::uint32_t keysym, std::uint16_t mask);
  void ungrab(std::uint32_t keysym, std::uint16_t mask);

  // Makes the server repeat a held key after `delayMs`, every `intervalMs`.
  bool setKeyRepeat(std::uint16_t delayMs, std::uint16_t intervalMs);
  // Focuses a window of this client, holds the key for `holdMs` and returns
  // how many presses of it the window received (more than one: it repeated).
  int pressesWhileHeld(std::uint32_t keysym, int holdMs);

  // The server's current modifier state (locks included).
  std::uint16_t modifierState() const;
  // Waits until the server has handled everything sent so far.
  void sync() const;

 private:
  std::optional<platform::linux_qt::x11::Connection> display_;
  xcb_connection_t* connection_ = nullptr;  // display_'s, when it opened
  xcb_key_symbols_t* symbols_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
};

}  // namespace xvfb_testing
