/*
 * Sets or removes one outline of an X window through the shape extension. Both calls ignore a null
 * connection or window, and flush at once without waiting for the server's answer.
 */
#include "platform/linux/x11/X11Shape.h"

#include <xcb/shape.h>

#include <cstdint>

namespace platform::linux_qt {

namespace {

xcb_shape_kind_t kindOf(WindowShape kind) {
  return kind == WindowShape::bounding ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
}

}  // namespace

void setWindowShape(xcb_connection_t* connection, xcb_window_t window, WindowShape kind,
                    const std::vector<xcb_rectangle_t>& rectangles) {
  if (connection == nullptr || window == XCB_WINDOW_NONE) return;
  // Replaces the former outline instead of adding to it. Unsorted promises the server nothing
  // about the order of the rectangles, so callers may pass them as they come.
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kindOf(kind), XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                       static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
  xcb_flush(connection);
}

void clearWindowShape(xcb_connection_t* connection, xcb_window_t window, WindowShape kind) {
  if (connection == nullptr || window == XCB_WINDOW_NONE) return;
  xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kindOf(kind), window, 0, 0, XCB_PIXMAP_NONE);
  xcb_flush(connection);
}

}  // namespace platform::linux_qt
