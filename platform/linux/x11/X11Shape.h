#pragma once

#include <xcb/xcb.h>

#include <vector>

namespace platform::linux_qt {

// The two outlines of an X window (shape extension): what shows of it, and
// where it takes pointer input.
enum class WindowShape { bounding, input };

// Limits the window's outline of that kind to the rectangles, in the
// window's own pixels; no rectangles: nothing at all (an invisible window,
// or one every press passes through).
void setWindowShape(xcb_connection_t* connection, xcb_window_t window, WindowShape kind,
                    const std::vector<xcb_rectangle_t>& rectangles);

// Gives the window back its whole rectangle as that outline.
void clearWindowShape(xcb_connection_t* connection, xcb_window_t window, WindowShape kind);

}  // namespace platform::linux_qt
