/*
 * Drives the real pointer over a connection that open() has checked for XTEST. Moves and button
 * presses go through fake() as device input, while warpTo() sets the position by a plain X
 * request. Each action fetches the connection afresh and does nothing if there is none, so callers
 * learn of a loss through position().
 */
#include "platform/linux/x11/X11SyntheticPointer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cmath>

#include "platform/linux/x11/X11Connection.h"

namespace platform::linux_qt {

std::string_view X11SyntheticPointer::reason(Unavailable why) {
  switch (why) {
    case Unavailable::noXServer: return "no X server";
    case Unavailable::noXTest: return "no XTEST extension";
  }
  // Reached only by a value outside the enumerators; it keeps every path returning text.
  return "no X server";
}

X11SyntheticPointer::X11SyntheticPointer(std::unique_ptr<x11::ReopeningConnection> connection)
    : connection_(std::move(connection)) {}

X11SyntheticPointer::~X11SyntheticPointer() = default;

std::expected<std::unique_ptr<X11SyntheticPointer>, X11SyntheticPointer::Unavailable> X11SyntheticPointer::open(
    const std::string& displayName) {
  auto connection = std::make_unique<x11::ReopeningConnection>(displayName);
  const x11::Connection* c = connection->open();
  if (!c) return std::unexpected(Unavailable::noXServer);
  if (!c->hasExtension(&xcb_test_id)) return std::unexpected(Unavailable::noXTest);
  // The constructor is private, which make_unique could not call.
  return std::unique_ptr<X11SyntheticPointer>(new X11SyntheticPointer(std::move(connection)));
}

std::optional<Point> X11SyntheticPointer::position() {
  xcb_connection_t* c = connection_->get();
  if (!c) return std::nullopt;
  auto reply = x11::own(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->screen()->root), nullptr));
  if (!reply) return std::nullopt;
  return Point{double(reply->root_x), double(reply->root_y)};
}

void X11SyntheticPointer::fake(std::uint8_t type, std::uint8_t detail, Point pixel) {
  xcb_connection_t* c = connection_->get();
  if (!c) return;
  // The detail is the button's number for a press or release; for motion, 0 makes the coordinates
  // absolute. Button events take place where the pointer is, so the empty point passed with them
  // has no effect.
  xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, connection_->screen()->root,
                      static_cast<std::int16_t>(std::lround(pixel.x)), static_cast<std::int16_t>(std::lround(pixel.y)),
                      0);
  x11::sync(c);
  x11::dropEvents(c);
}

void X11SyntheticPointer::moveTo(Point pixel) { fake(XCB_MOTION_NOTIFY, 0, pixel); }

void X11SyntheticPointer::pressLeft() { fake(XCB_BUTTON_PRESS, 1, {}); }

void X11SyntheticPointer::releaseLeft() { fake(XCB_BUTTON_RELEASE, 1, {}); }

void X11SyntheticPointer::warpTo(Point pixel) {
  xcb_connection_t* c = connection_->get();
  if (!c) return;
  // No source window means the move does not depend on where the pointer is now; with the root as
  // destination, the coordinates count from its top-left corner.
  xcb_warp_pointer(c, XCB_WINDOW_NONE, connection_->screen()->root, 0, 0, 0, 0,
                   static_cast<std::int16_t>(std::lround(pixel.x)), static_cast<std::int16_t>(std::lround(pixel.y)));
  x11::sync(c);
  x11::dropEvents(c);
}

}  // namespace platform::linux_qt
