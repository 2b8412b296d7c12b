/*
 * Plays the mouse and checks the outcome: it fakes motion and clicks, opens a plain coloured
 * window that counts presses, and reads pixels back from the screen. It talks over its own X
 * connection, which must have opened before any other call is made. Actions end with a round trip,
 * so a query that follows sees their result. The press count belongs to the window opened last and
 * adds up over calls.
 */
#include "platform/linux/testing/X11Mouse.h"

#include <xcb/xtest.h>

namespace xvfb_testing {

using platform::linux_qt::x11::Connection;
using platform::linux_qt::x11::Event;
using platform::linux_qt::x11::own;

X11Mouse::X11Mouse(const std::string& display) {
  auto opened = Connection::open(display);
  if (!opened) return;
  display_ = std::move(*opened);
  connection_ = display_->get();
  root_ = display_->root();
}

X11Mouse::~X11Mouse() = default;

bool X11Mouse::connected() const { return display_ && !display_->broken(); }

void X11Mouse::moveTo(int x, int y) {
  // The zero detail means absolute root coordinates; a one would make them a relative move.
  xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  sync();
}

void X11Mouse::click(int x, int y) {
  moveTo(x, y);
  // Button events happen wherever the pointer is, so the move has to come first; the coordinates
  // here are not used.
  xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
  xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
  sync();
}

xcb_window_t X11Mouse::listeningWindow(int x, int y, int width, int height, std::uint32_t rgb) {
  const xcb_screen_t* screen = display_->screen();
  // X wants 16 bits a channel. Multiplying by 0x101 repeats the byte, so 0x80 becomes 0x8080 and
  // 0xff the full 0xffff.
  const auto channel = [&](int shift) { return static_cast<std::uint16_t>(((rgb >> shift) & 0xff) * 0x101); };
  auto colour = own(xcb_alloc_color_reply(
      connection_, xcb_alloc_color(connection_, screen->default_colormap, channel(16), channel(8), channel(0)),
      nullptr));
  window_ = xcb_generate_id(connection_);
  // The values must stand in the order of their mask bits: background, override-redirect, events.
  // Override-redirect keeps a window manager from moving or framing the window, so it lies exactly
  // where asked. Without a colour reply the background falls back to pixel 0.
  const std::uint32_t values[] = {colour ? colour->pixel : 0u, 1u,
                                  XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(connection_, window_);
  // Mapping must have taken effect before the focus request, which fails for a window that is not
  // viewable.
  sync();
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
  sync();
  return window_;
}

// Returns the running total, not the presses since the last call. Everything in the queue is taken
// out, and events other than left-button presses on the window are dropped.
int X11Mouse::pressesReceived() {
  sync();
  while (const Event event{xcb_poll_for_event(connection_)}) {
    if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
      const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event.get());
      if (press->event == window_ && press->detail == 1) ++presses_;
    }
  }
  return presses_;
}

// Besides a window id this can be the server's special values for no focus or focus following the
// pointer.
xcb_window_t X11Mouse::inputFocus() const {
  auto reply = own(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return reply ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

std::uint32_t X11Mouse::pixel(int x, int y) const {
  const std::vector<std::uint32_t> one = pixels(x, y, 1, 1);
  // Colours read here have an empty top byte, so all ones cannot be mistaken for white, which is
  // 0x00ffffff.
  return one.empty() ? 0xffffffff : one.front();
}

std::vector<std::uint32_t> X11Mouse::pixels(int x, int y, int width, int height) const {
  auto reply = own(xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr));
  const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The server refuses an area that reaches beyond the root window, which leaves no reply. The
  // length check keeps the loop within the data when pixels take fewer than four bytes.
  if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < 4 * count) return {};
  // A 24-bit TrueColor screen keeps pixels as blue, green, red, pad.
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  std::vector<std::uint32_t> colours(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Bytes 30 20 10 00 in hexadecimal become 0x102030, the same layout listeningWindow() takes.
    colours[i] = (std::uint32_t{data[4 * i + 2]} << 16) | (std::uint32_t{data[4 * i + 1]} << 8) | data[4 * i];
  }
  return colours;
}

void X11Mouse::sync() const { display_->sync(); }

}  // namespace xvfb_testing
