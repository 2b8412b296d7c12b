#pragma once

// Small helpers over an xcb connection shared by the X11 backends: replies
// that free themselves, atoms, and the walk over the top-level windows.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace platform::linux_qt::x11 {

// xcb hands out replies allocated with malloc.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;
template <class T>
Reply<T> own(T* reply) {
  return Reply<T>(reply);
}

// An area of the root window, in its pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

xcb_screen_t* screenNumbered(xcb_connection_t* c, int number);
xcb_atom_t internAtom(xcb_connection_t* c, const char* name);

// A connection to an X display, opened on first use and opened again after
// the server dropped it. Not safe for two threads at once: its owner keeps
// its own lock.
class Connection {
 public:
  // `displayName` names the display (":1"); empty means $DISPLAY.
  explicit Connection(std::string displayName) : displayName_(std::move(displayName)) {}
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The live connection, or null when the display cannot be reached.
  xcb_connection_t* get();
  // Of the live connection (after get() gave one).
  xcb_screen_t* screen() const { return screenNumbered(connection_, screenNumber_); }
  xcb_atom_t pidAtom() const { return pidAtom_; }      // _NET_WM_PID
  xcb_atom_t wmStateAtom() const { return wmState_; }  // WM_STATE

 private:
  std::string displayName_;
  xcb_connection_t* connection_ = nullptr;
  int screenNumber_ = 0;
  xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
  xcb_atom_t wmState_ = XCB_ATOM_NONE;
};

// Waits until the server has handled every request sent so far.
void sync(xcb_connection_t* c);

// Errors of requests whose answer nobody waits for arrive as events; code
// that listens to no events only throws them away.
void dropEvents(xcb_connection_t* c);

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
