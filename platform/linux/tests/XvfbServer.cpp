/*
 * Runs a private Xvfb server as a child process and drives it as an X client that fakes key input
 * through XTEST. The server's constructor returns once the display number has come through a pipe,
 * or with a problem recorded. A client then connects to that display, turns keysyms into keycodes
 * and sends its input, grabs and window requests over one connection. Requests are asynchronous,
 * so sync() ends the steps whose effect must be in place before the caller goes on.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>

#include <xcb/xtest.h>
// The XKB header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace hovra_test {

XvfbServer::XvfbServer() {
  int fds[2];
  if (pipe(fds) != 0) {
    problem_ = "no pipe";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    // The write end of the pipe stays open across exec, and its number tells the server where to
    // report its display.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
           "0", "320x240x24", static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit() skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  // While the parent held this end open, a server that died would never show up as end of file
  // below.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    problem_ = "fork failed";
    return;
  }
  // The server writes its display number and a newline once it listens.
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  // The ten seconds apply to each wait, not to the whole loop. If the server exits, poll() wakes
  // and read() returns 0, which ends the loop with no display set.
  while (poll(&wait, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') {
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  close(fds[0]);
  if (display_.empty()) problem_ = "Xvfb did not report a display (is it installed?)";
}

XvfbServer::~XvfbServer() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may signal.
  // The wait reaps the child.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

X11Client::X11Client(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  // xcb_connect() returns an object even on failure, so the destructor can still disconnect it.
  if (xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  symbols_ = xcb_key_symbols_alloc(connection_);
}

X11Client::~X11Client() {
  if (symbols_) xcb_key_symbols_free(symbols_);
  xcb_disconnect(connection_);
}

bool X11Client::connected() const { return !xcb_connection_has_error(connection_); }

xcb_keycode_t X11Client::keycode(std::uint32_t keysym) const {
  std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
      xcb_key_symbols_get_keycode(symbols_, keysym), &std::free);
  // The first of the keycodes that carry the keysym, or 0 if none does. Modifiers needed to reach
  // the keysym are not reported.
  return codes ? codes.get()[0] : 0;
}

void X11Client::press(std::uint32_t keysym) {
  xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, root_, 0, 0, 0);
  xcb_flush(connection_);
}

void X11Client::release(std::uint32_t keysym) {
  xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, root_, 0, 0,
                      0);
  xcb_flush(connection_);
}

void X11Client::type(std::uint32_t keysym, std::initializer_list<std::uint32_t> modifierKeysyms) {
  for (std::uint32_t m : modifierKeysyms) press(m);
  press(keysym);
  release(keysym);
  // Releases in reverse, as a hand would: Control, Shift, K down, then K, Shift, Control up.
  for (auto it = std::rbegin(modifierKeysyms); it != std::rend(modifierKeysyms); ++it) release(*it);
  sync();
}

bool X11Client::grab(std::uint32_t keysym, std::uint16_t mask) {
  // Waits for the server's answer, which is null on success; a combination already grabbed by
  // another client gives an error.
  xcb_generic_error_t* error = xcb_request_check(
      connection_, xcb_grab_key_checked(connection_, 1, root_, mask, keycode(keysym),
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(error);
  return error == nullptr;
}

void X11Client::ungrab(std::uint32_t keysym, std::uint16_t mask) {
  xcb_ungrab_key(connection_, keycode(keysym), root_, mask);
  sync();
}

bool X11Client::setKeyRepeat(std::uint16_t delayMs, std::uint16_t intervalMs) {
  // The server refuses other XKB requests from a client that has not done this first.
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

int X11Client::pressesWhileHeld(std::uint32_t keysym, int holdMs) {
  // The window is made on the first call and reused; it takes the focus so that the key events
  // come to this connection.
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
  // Events sent before the reply are queued by the time it arrives, so the loop below need not
  // wait for any.
  sync();
  int presses = 0;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // The mask drops the bit that marks events sent by other clients. The first press and each
    // repeat count: a 200 ms delay and 50 ms interval held for 320 ms give about four, at 0, 200,
    // 250 and 300.
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS && key->detail == keycode(keysym)) ++presses;
    std::free(event);
  }
  return presses;
}

std::uint16_t X11Client::modifierState() const {
  std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr),
      &std::free);
  // The mask also carries pointer button bits; 0 can mean no reply as well as nothing held.
  return reply ? reply->mask : 0;
}

void X11Client::sync() const {
  // The server handles a connection's requests in order, so this reply shows that the earlier ones
  // are done. The answer itself is not used.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace hovra_test
