#include "platform/linux/testing/X11Keyboard.h"

#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>

#include <xcb/xtest.h>
// The XKB header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace xvfb_testing {

X11Keyboard::X11Keyboard(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  symbols_ = xcb_key_symbols_alloc(connection_);
}

X11Keyboard::~X11Keyboard() {
  if (symbols_) xcb_key_symbols_free(symbols_);
  xcb_disconnect(connection_);
}

bool X11Keyboard::connected() const { return !xcb_connection_has_error(connection_); }

xcb_keycode_t X11Keyboard::keycode(std::uint32_t keysym) const {
  std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
      xcb_key_symbols_get_keycode(symbols_, keysym), &std::free);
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
  for (auto it = std::rbegin(modifierKeysyms); it != std::rend(modifierKeysyms); ++it) release(*it);
  sync();
}

bool X11Keyboard::grab(std::uint32_t keysym, std::uint16_t mask) {
  xcb_generic_error_t* error = xcb_request_check(
      connection_, xcb_grab_key_checked(connection_, 1, root_, mask, keycode(keysym),
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(error);
  return error == nullptr;
}

void X11Keyboard::ungrab(std::uint32_t keysym, std::uint16_t mask) {
  xcb_ungrab_key(connection_, keycode(keysym), root_, mask);
  sync();
}

bool X11Keyboard::setKeyRepeat(std::uint16_t delayMs, std::uint16_t intervalMs) {
  std::free(xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr));
  const std::uint8_t perKeyRepeat[32] = {};
  constexpr std::uint32_t repeatKeys = XCB_XKB_BOOL_CTRL_REPEAT_KEYS;
  xcb_generic_error_t* error = xcb_request_check(
      connection_,
      xcb_xkb_set_controls_checked(connection_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, repeatKeys, repeatKeys, repeatKeys, delayMs, intervalMs,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, perKeyRepeat));
  std::free(error);
  return error == nullptr;
}

int X11Keyboard::pressesWhileHeld(std::uint32_t keysym, int holdMs) {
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
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS && key->detail == keycode(keysym)) ++presses;
    std::free(event);
  }
  return presses;
}

std::uint16_t X11Keyboard::modifierState() const {
  std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr),
      &std::free);
  return reply ? reply->mask : 0;
}

void X11Keyboard::sync() const {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace xvfb_testing
