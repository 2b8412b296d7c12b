#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11/X11Connection.h"

namespace xvfb_testing {

// A client of a test server that moves the pointer and clicks with synthetic
// events (XTest), as the user's hand would, and a plain window of its own
// that counts the left-button presses it receives.
class X11Mouse {
 public:
  explicit X11Mouse(const std::string& display);
  ~X11Mouse();
  X11Mouse(const X11Mouse&) = delete;
  X11Mouse& operator=(const X11Mouse&) = delete;

  bool connected() const;
  xcb_window_t root() const { return root_; }

  // Moves the pointer to (x, y) of the root window (pixels from its top left).
  void moveTo(int x, int y);
  // Moves there, then presses and releases the left button.
  void click(int x, int y);

  // A mapped window of 0xRRGGBB at (x, y) of the root, placed by no window
  // manager, that listens for button presses; it also takes the input focus.
  xcb_window_t listeningWindow(int x, int y, int width, int height, std::uint32_t rgb);
  // Left-button presses that reached the listening window so far.
  int pressesReceived();

  // The window holding the input focus now.
  xcb_window_t inputFocus() const;
  // The colour (0xRRGGBB) shown at (x, y) of the root window.
  std::uint32_t pixel(int x, int y) const;
  // The colours shown in a rectangle of the root window, row by row.
  std::vector<std::uint32_t> pixels(int x, int y, int width, int height) const;
  // Waits until the server has handled everything sent so far.
  void sync() const;

 private:
  std::optional<platform::linux_qt::x11::Connection> display_;
  xcb_connection_t* connection_ = nullptr;  // display_'s, when it opened
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  int presses_ = 0;
};

}  // namespace xvfb_testing
