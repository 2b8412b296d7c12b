#pragma once

#include <memory>
#include <string>

#include "platform/Pointer.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"

namespace platform::linux_qt {

// The pointer of an X11 display server, through a connection of its own: one
// round trip to the server per state().
//
// The server gives the pointer in root-window pixels; they become global
// points through the same layout of displays that the screen capture uses, so
// the two agree on every screen, scaled ones included. A pointer outside
// every display is placed through the main one.
//
// Modifiers are the keys held: Caps Lock and Num Lock count for nothing, and
// X11 has no function key bit, so that flag is never set. Buttons are 1 to 3;
// 4 to 7 are the wheel's steps and never count as held.
//
// It wakes a watcher through X Input 2: while one waits, raw motion, button
// and key events on the root window are selected and the connection is read
// by the event loop of the thread the watch was asked on (the main thread);
// otherwise nothing is selected. A server without X Input 2 cannot wake. A
// pointer moved by a program that warps it, rather than through an input
// device, sends no raw event and wakes nobody.
//
// After the server dropped the connection, each state() tries to open a new
// one. Use it from one thread at a time.
class X11Pointer final : public Pointer {
 public:
  using Layout = X11ScreenCaptureService::Layout;
  using Display = X11ScreenCaptureService::Display;

  // `displayName` names the X display (":1"); empty means $DISPLAY.
  explicit X11Pointer(Layout layout, std::string displayName = {});
  ~X11Pointer() override;

  X11Pointer(const X11Pointer&) = delete;
  X11Pointer& operator=(const X11Pointer&) = delete;

  bool connected() const;

  std::expected<PointerState, PointerError> state() override;
  bool wakeOnChange(std::function<void()> woken) override;
  void stopWaking() override;

  // A root-window pixel in global points, given the displays (main first) and
  // the root window's height in pixels (used only when there is no display).
  static Point toGlobal(int rootX, int rootY, std::vector<Display> displays, int rootHeight);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A pointer this session cannot follow: every question fails with `error`.
class UnavailablePointer final : public Pointer {
 public:
  explicit UnavailablePointer(PointerError error) : error_(error) {}
  std::expected<PointerState, PointerError> state() override { return std::unexpected(error_); }

 private:
  PointerError error_;
};

// The pointer of the running desktop session. A Wayland session gets none:
// there the X server sees the pointer only while it is over an X11 window,
// so a look-up would follow it in some windows and not in others. Without a
// reachable X server there is none either.
std::unique_ptr<Pointer> makeSessionPointer(X11Pointer::Layout layout);

}  // namespace platform::linux_qt
