/*
 * Runs the shortcut centre on real X11 key grabs, with a second client that first holds the
 * combination and then types it. Presses reach the counter only while the manual main thread runs,
 * so each expectation runs it until the count is right or five seconds pass.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>

#include "app/HotKeyCenter.h"
#include "platform/KeyModifiers.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/testing/X11Keyboard.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/sim/ManualExecutor.h"

namespace modifiers = platform::modifiers;
using namespace std::chrono_literals;

// The shortcut end to end on a real X server, another application in the way.
TEST(HotKeyCenterX11, RefusedWhileTakenThenOnePressPerKeystroke) {
  const auto program = xvfb_testing::findXvfb();
  ASSERT_TRUE(program) << "Xvfb is not installed";
  xvfb_testing::XvfbServer server(*program, 320, 240, 24);
  ASSERT_TRUE(server.running()) << server.error();
  xvfb_testing::X11Keyboard otherApplication(server.display());
  // Mod1 is the modifier that Alt usually sets, so this grab covers the combination the centre
  // asks for below.
  const std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
  ASSERT_TRUE(otherApplication.grab(XK_y, controlAlt));

  platform::linux_qt::X11GlobalHotKeys desktop(server.display());
  platform::sim::ManualExecutor mainThread;
  HotKeyCenter center(desktop, mainThread);
  int presses = 0;
  center.onPress = [&] { ++presses; };
  const HotKeyCombo combo = HotKeyCombo::make(0x10, modifiers::control | modifiers::option);
  ASSERT_EQ(combo.display, "Ctrl+Alt+Y");

  // X lets only one client grab a given key with given modifiers, so this request fails.
  EXPECT_FALSE(center.registerCombo(combo));
  EXPECT_EQ(center.lastRefusal(), platform::HotKeyError::taken);

  otherApplication.ungrab(XK_y, controlAlt);
  ASSERT_TRUE(center.registerCombo(combo));
  otherApplication.type(XK_y, {XK_Control_L, XK_Alt_L});
  EXPECT_TRUE(mainThread.runUntil([&] { return presses == 1; }, 5s));

  // Num Lock adds a modifier bit to every later key event, and a grab matches modifiers exactly.
  // The shortcut has to work with that bit set too.
  otherApplication.type(XK_Num_Lock);
  otherApplication.type(XK_y, {XK_Control_L, XK_Alt_L});
  EXPECT_TRUE(mainThread.runUntil([&] { return presses == 2; }, 5s));

  // Cleared, the keystroke goes by.
  ASSERT_TRUE(center.registerCombo(std::nullopt));
  // This grab can succeed only because the centre has let go of the combination.
  EXPECT_TRUE(otherApplication.grab(XK_y, controlAlt));
  mainThread.runPending();
  EXPECT_EQ(presses, 2);
}
