#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/KeyModifiers.h"
#include "platform/linux/X11GlobalHotKeys.h"

using platform::HotKeyError;
using platform::linux_qt::makeSessionGlobalHotKeys;
using platform::linux_qt::X11GlobalHotKeys;

namespace {

// Sets an environment variable (or unsets it) for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
