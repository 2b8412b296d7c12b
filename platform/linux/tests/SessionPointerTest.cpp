#include <gtest/gtest.h>

#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/tests/ScopedVariable.h"

using linux_testing::ScopedVariable;
using platform::PointerError;
using platform::linux_qt::makeSessionPointer;
using platform::linux_qt::X11Pointer;

namespace {

PointerError sessionPointerError() {
  const auto state = makeSessionPointer({})->state();
  EXPECT_FALSE(state.has_value());
  return state ? PointerError::connectionLost : state.error();
}

}  // namespace

TEST(SessionPointer, WaylandAndAMissingXServerAreRefused) {
  {
    ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(sessionPointerError(), PointerError::waylandSession);
  }
  {
    ScopedVariable session("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(sessionPointerError(), PointerError::waylandSession);
  }
  ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
  ScopedVariable session("XDG_SESSION_TYPE", nullptr);
  ScopedVariable display("DISPLAY", ":9999");
  EXPECT_EQ(sessionPointerError(), PointerError::noDisplay);

  X11Pointer pointer({}, ":9999");
  EXPECT_FALSE(pointer.connected());
  EXPECT_EQ(pointer.state().error(), PointerError::noDisplay);
}
