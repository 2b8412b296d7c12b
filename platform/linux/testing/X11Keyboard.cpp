/*
 * Sends fake key events over its own X connection and watches what the server does with them. Keys
 * are named by keysym and looked up as keycodes in a table loaded when the connection opens. If
 * opening fails the pointers stay null, so connected() has to be checked before anything else is
 * called. Single presses and releases are only flushed; the longer operations end with a round
 * trip, so their effects are in place on return.
 */
#include "platform/linux/testing/X11Keyboard.h"

#include <chrono>
#include <thread>

#include <xcb/xtest.h>
// The XKB header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace xvfb_testing {

using platform::linux_qt::x11::Connection;
using platform::linux_qt::x11::Error;
using platform::linux_qt::x11::Event;
using platform::linux_qt::x11::own;

X11Keyboard::X11Keyboard(const std::string& display) {
  auto opened = Connection::open(display);
  if (!opened) return;
  display_ = std::move(*opened);
  connection_ = display_->get();
  root_ = display_->root();
  symbols_ = xcb_key_symbols_alloc(connection_);
}

X11Keyboard::~X11Keyboard() {
  if (symbols_) xcb_key_symbols_free(symbols_);
}

bool X11Keyboard::connected() const { return display_ && !display_->broken(); }

// Several keys may carry one keysym; the first is taken. The result is 0, which is no valid
// keycode, when no key has it.
xcb_keycode_t X11Keyboard::keycode(std::uint32_t keysym) const {
  const auto codes = own(xcb_key_symbols_get_keycode(symbols_, keysym));
  return codes ? codes.get()[0] : 0;
}

void X11Keyboard::press(std::uint32_t keysym) {
  xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, root_, 0, 0, 0);
  xcb_flush(connection_);
}

void X11Keyboard::release(std::uint32_t keysym) {
  xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, root_, 0, 0,
                      0);
  xcb_flush(connection_);
}

void X11Keyboard::type(std::uint32_t keysym, std::initializer_list<std::uint32_t> modifierKeysyms) {
  for (std::uint32_t m : modifierKeysyms) press(m);
  press(keysym);
  release(keysym);
  // Last pressed, first released: with Control and Shift given, Shift goes up before Control, as
  // the header promises.
  for (auto it = std::rbegin(modifierKeysyms); it != std::rend(modifierKeysyms); ++it) release(*it);
  sync();
}

// The checked request waits for the server's verdict, which is an error when another client
// already holds the same key and modifiers. The mask must match exactly, so a grab without Num
// Lock does not fire while Num Lock is on.
bool X11Keyboard::grab(std::uint32_t keysym, std::uint16_t mask) {
  const Error error(xcb_request_check(
      connection_, xcb_grab_key_checked(connection_, 1, root_, mask, keycode(keysym),
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
  return error == nullptr;
}

void X11Keyboard::ungrab(std::uint32_t keysym, std::uint16_t mask) {
  xcb_ungrab_key(connection_, keycode(keysym), root_, mask);
  sync();
}

bool X11Keyboard::setKeyRepeat(std::uint16_t delayMs, std::uint16_t intervalMs) {
  // The server accepts XKB requests from a client only after this handshake. The reply's content
  // is not looked at.
  own(xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr));
  const std::uint8_t perKeyRepeat[32] = {};
  // The same bit serves three arguments: which switch to touch, its new value, and which settings
  // to change. Only repeat and its two times are affected; the zeroed per-key table is ignored
  // because its own bit is not set.
  constexpr std::uint32_t repeatKeys = XCB_XKB_BOOL_CTRL_REPEAT_KEYS;
  const Error error(xcb_request_check(
      connection_,
      xcb_xkb_set_controls_checked(connection_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, repeatKeys, repeatKeys, repeatKeys, delayMs, intervalMs,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, perKeyRepeat)));
  return error == nullptr;
}

int X11Keyboard::pressesWhileHeld(std::uint32_t keysym, int holdMs) {
  // The window is made on first use and kept for later calls. It has to be mapped before it can
  // take the focus, as the server refuses focus to a window that is not viewable.
  if (window_ == 0) {
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_map_window(connection_, window_);
    sync();
  }
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
  press(keysym);
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  release(keysym);
  sync();
  int presses = 0;
  // After the round trip the events are already in the local queue, so polling empties it without
  // waiting. The mask strips the bit that marks events sent by another client.
  while (const Event event{xcb_poll_for_event(connection_)}) {
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS && key->detail == keycode(keysym)) ++presses;
  }
  return presses;
}

// The pointer query carries the modifier bits along with the mouse button bits, so a held button
// shows up here too. A failed query reads as 0.
std::uint16_t X11Keyboard::modifierState() const {
  const auto reply = own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  return reply ? reply->mask : 0;
}

void X11Keyboard::sync() const { display_->sync(); }

}  // namespace xvfb_testing
