/*
 * Checks the location, modifier flags and button flags that X11Pointer::state() answers, against a
 * private Xvfb server. The fixture starts the server and then a client on it; each test builds an
 * X11Pointer on the same display, makes input through the client or a test keyboard, and reads the
 * state back. The input goes over a different connection than the reading, so it is synced before
 * the pointer is asked.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <memory>
#include <vector>

#include "platform/KeyModifiers.h"
#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/testing/X11Keyboard.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using platform::Point;
using platform::PointerError;
using platform::linux_qt::X11Pointer;
namespace modifiers = platform::modifiers;
namespace buttons = platform::mouseButtons;

namespace {

// A private 640 x 240 server, as two side-by-side displays of 320 x 240
// pixels where a layout says so.
class X11PointerTest : public ::testing::Test {
 protected:
  // Runs before each test, so each case of a parameterized suite has a fresh server with no key or
  // button left down. A skip or a fatal failure here keeps the test body from running, which is
  // why the bodies use `server` and `client` unchecked.
  void SetUp() override {
    const auto program = xvfb_testing::findXvfb();
    if (!program) GTEST_SKIP() << "Xvfb is not installed";
    server = std::make_unique<xvfb_testing::XvfbServer>(*program, 640, 240, 24);
    ASSERT_TRUE(server->running()) << server->error();
    client = std::make_unique<xvfb_testing::XClient>(server->display());
    ASSERT_TRUE(client->connected());
  }

  // Presses or lets go of a mouse button as a user would.
  void button(std::uint8_t number, bool down) {
    xcb_connection_t* c = client->connection();
    xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME,
                        client->root(), 0, 0, 0);
    client->sync();
  }

  // Declared before `client` so that it is destroyed after it: the client disconnects while its
  // server still runs.
  std::unique_ptr<xvfb_testing::XvfbServer> server;
  std::unique_ptr<xvfb_testing::XClient> client;
};

struct LayoutCase {
  const char* name;
  std::vector<X11Pointer::Display> displays;
  // Where the pointer is put, in root pixels counted from the top left; `global` is the same place
  // in points, with y counting up.
  int rootX;
  int rootY;
  Point global;
};

class X11PointerLayoutTest : public X11PointerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(X11PointerLayoutTest, AWarpedPointerReadsBackInGlobalPoints) {
  const LayoutCase& c = GetParam();
  X11Pointer pointer([&c] { return c.displays; }, server->display());
  ASSERT_TRUE(pointer.connected());
  client->warpPointer(c.rootX, c.rootY);
  const auto state = pointer.state();
  ASSERT_TRUE(state.has_value()) << platform::message(state.error());
  EXPECT_EQ(state->location, c.global);
  EXPECT_EQ(state->modifiers, 0u);
  EXPECT_EQ(state->buttons, 0u);
}

// At scale 1, root y 40 is 240 - 40 = 200 points up. At scale 2 the display is 240 / 2 = 120
// points high, so (100, 40) gives 100 / 2 = 50 and 120 - 20 = 100. On the second display x is 320
// + (420 - 320) / 2 = 370, and y is 240 - 40 / 2 = 220, measured from the main display's height.
// With no layout the root counts as one display at scale 1: 240 - 200 = 40.
INSTANTIATE_TEST_SUITE_P(
    Layouts, X11PointerLayoutTest,
    ::testing::Values(
        // y counts up from the main display's bottom edge.
        LayoutCase{"one_display", {{1, 0, 0, 640, 240, 1.0}}, 100, 40, {100, 200}},
        // 2 pixels a point: 120 points high.
        LayoutCase{"scaled_display", {{1, 0, 0, 640, 240, 2.0}}, 100, 40, {50, 100}},
        // The second display, scaled, starts at its own corner 320 points right.
        LayoutCase{"second_scaled_display", {{1, 0, 0, 320, 240, 1.0}, {2, 320, 0, 320, 240, 2.0}}, 420, 40,
                   {370, 220}},
        LayoutCase{"no_layout", {}, 30, 200, {30, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
  const char* name;
  std::uint32_t keysym;
  std::uint64_t flags;
};

class X11PointerKeyTest : public X11PointerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(X11PointerKeyTest, AKeyHeldGivesItsFlag) {
  const KeyCase& c = GetParam();
  X11Pointer pointer({}, server->display());
  xvfb_testing::X11Keyboard keyboard(server->display());
  ASSERT_TRUE(keyboard.connected());
  keyboard.press(c.keysym);
  keyboard.sync();
  // Read while the key is down; the checks wait until it is up again, since a failed ASSERT_TRUE
  // leaves the test at once.
  const auto held = pointer.state();
  keyboard.release(c.keysym);
  keyboard.sync();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->modifiers, c.flags);
  EXPECT_EQ(pointer.state()->modifiers, 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, X11PointerKeyTest,
                         ::testing::Values(KeyCase{"shift", XK_Shift_L, modifiers::shift},
                                           KeyCase{"control", XK_Control_R, modifiers::control},
                                           KeyCase{"alt", XK_Alt_L, modifiers::option},
                                           KeyCase{"super", XK_Super_L, modifiers::command},
                                           // A lock is on after its key is let go, and counts for nothing.
                                           KeyCase{"caps_lock", XK_Caps_Lock, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11PointerTest, ButtonsOneToThreeCountTheWheelDoesNot) {
  X11Pointer pointer({}, server->display());
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> cases = {
      {1, buttons::primary}, {2, buttons::middle}, {3, buttons::secondary}, {4, 0}, {5, 0}};
  // Each button is let go before the next is pressed, so a flag that stayed on would show up in
  // the next comparison. The number is cast for the message because a std::uint8_t prints as a
  // character.
  for (const auto& [number, flag] : cases) {
    button(number, true);
    EXPECT_EQ(pointer.state()->buttons, flag) << "button " << int(number);
    button(number, false);
  }
  // Two buttons held together must give both flags, not just the latest.
  button(1, true);
  button(3, true);
  EXPECT_EQ(pointer.state()->buttons, buttons::primary | buttons::secondary);
  button(1, false);
  button(3, false);
  EXPECT_EQ(pointer.state()->buttons, 0u);
}

TEST_F(X11PointerTest, ALostServerIsReportedAsSuch) {
  X11Pointer pointer({}, server->display());
  // One good answer first, so that the error below can only come from losing the server and not
  // from a connection that never worked.
  ASSERT_TRUE(pointer.state().has_value());
  client.reset();
  server.reset();
  // (Asked again, it may reach another server that has taken the display's
  // number meanwhile; that is a new connection, not this one.)
  const auto lost = pointer.state();
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(), PointerError::connectionLost);
}

}  // namespace
