#pragma once

// The walk over an X display's top-level windows, shared by the X11 backends.

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/Process.h"
#include "platform/linux/x11/X11Connection.h"

namespace platform::linux_qt::x11 {

// An area of the root window, in its pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_window_t window);

// The process id a window announces in _NET_WM_PID.
std::optional<ProcessID> announcedProcess(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom);

struct TopWindow {
  xcb_window_t window = XCB_WINDOW_NONE;
  // The application's own window: the top-level window itself, or the one
  // inside a window manager's frame that announces the process.
  xcb_window_t client = XCB_WINDOW_NONE;
  Area outer;  // with its border
  std::optional<ProcessID> owner;
};

// The drawn top-level windows that are mapped now, bottom to top.
std::vector<TopWindow> mappedTopWindows(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom);

// The drawn top-level windows that hold a root pixel, front to back, as far
// as the first one `enough` accepts. The server names the front-most one
// that takes the pointer there (a window letting clicks through, by an empty
// input shape, is not it); only when that is not enough are the windows
// below it looked at, a batch at a time. So a look-up on a desktop crowded
// with windows costs a few round trips, not one per window.
std::vector<TopWindow> topWindowsAt(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom, int x, int y,
                                    const std::function<bool(const TopWindow&)>& enough);

}  // namespace platform::linux_qt::x11
