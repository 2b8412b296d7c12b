#include <gtest/gtest.h>

#include "platform/KeyModifiers.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/tests/ScopedVariable.h"

using platform::HotKeyError;
using platform::linux_qt::makeSessionGlobalHotKeys;
using platform::linux_qt::X11GlobalHotKeys;
using linux_testing::ScopedVariable;

namespace {

const platform::HotKey kControlOptionT{0x11, platform::modifiers::control | platform::modifiers::option};

}  // namespace

TEST(SessionGlobalHotKeys, WithoutAnXServerRegistrationIsRefused) {
  X11GlobalHotKeys keys(":9999");
  EXPECT_FALSE(keys.connected());
  EXPECT_EQ(keys.registerHotKey(kControlOptionT).error(), HotKeyError::unavailable);
  keys.unregisterHotKey(1);  // harmless

  // A Wayland session, or no display at all, gets no global shortcuts.
  {
    ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(makeSessionGlobalHotKeys()->registerHotKey(kControlOptionT).error(),
              HotKeyError::unavailable);
  }
  {
    ScopedVariable session("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(makeSessionGlobalHotKeys()->registerHotKey(kControlOptionT).error(),
              HotKeyError::unavailable);
  }
  ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
  ScopedVariable session("XDG_SESSION_TYPE", nullptr);
  ScopedVariable display("DISPLAY", ":9999");
  EXPECT_EQ(makeSessionGlobalHotKeys()->registerHotKey(kControlOptionT).error(),
            HotKeyError::unavailable);
}
