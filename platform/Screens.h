#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Geometry.h"

namespace platform {

// Identifies one display to the screen-capture service.
using DisplayID = std::uint32_t;

// One screen as the window system reports it.
struct Screen {
  // The display behind the screen, as the capture service knows it; none when
  // the window system gives no usable number.
  std::optional<DisplayID> displayID;
  // The whole screen, in global points (origin at the bottom left of the main
  // display, y upwards).
  Rect frame;
  // The part of the frame that windows may use: without panels, docks and
  // menu bars. Same coordinates as `frame`.
  Rect visibleFrame;
  // Pixels per point.
  double backingScale = 1;

  bool operator==(const Screen&) const = default;
};

// The screens attached to the machine.
class Screens {
 public:
  virtual ~Screens() = default;

  // Every screen, in the window system's order; the first is the main display,
  // whose bottom-left corner is the origin of global coordinates. Safe to
  // call from any thread; the answer is a snapshot.
  virtual std::vector<Screen> screens() const = 0;
};

}  // namespace platform
