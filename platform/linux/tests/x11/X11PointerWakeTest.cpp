// The X11 pointer wakes a watcher at the first input after its last answer,
// through raw input events, on a private server with Qt's event loop.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <functional>
#include <memory>

#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/testing/X11Keyboard.h"
#include "platform/linux/tests/x11/QtEventLoop.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"

using platform::linux_qt::X11Pointer;

namespace {

using Desktop = xvfb_testing::QtOnXvfb<QGuiApplication>;

class X11PointerWakeTest : public ::testing::Test {
 public:
  // Input as a device would give it (XTEST).
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(client->connection(), type, detail, XCB_CURRENT_TIME, client->root(), x, y, 0);
    client->sync();
  }

 protected:
  void SetUp() override {
    Desktop& desktop = Desktop::shared();
    if (!desktop.problem.empty()) GTEST_SKIP() << desktop.problem;
    ASSERT_TRUE(desktop.server->running()) << desktop.server->error();
    display = desktop.server->display();
    client = std::make_unique<xvfb_testing::XClient>(display);
    ASSERT_TRUE(client->connected());
    client->warpPointer(100, 100);
    pointer = std::make_unique<X11Pointer>(X11Pointer::Layout{}, display);
    ASSERT_TRUE(pointer->connected());
    ASSERT_TRUE(pointer->state().has_value());
  }

  // Asks to be woken; the count of wakes goes up with each.
  void watch() { ASSERT_TRUE(pointer->wakeOnChange([this] { ++wakes; })) << "the server offers no X Input 2"; }

  std::string display;
  std::unique_ptr<xvfb_testing::XClient> client;
  std::unique_ptr<X11Pointer> pointer;
  int wakes = 0;
};

struct InputCase {
  const char* name;
  std::function<void(X11PointerWakeTest&, const std::string&)> input;
};

class X11PointerWakeInputTest : public X11PointerWakeTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(X11PointerWakeInputTest, TheFirstInputWakesTheWatcherOnce) {
  watch();
  qt_testing::processEventsFor(300);
  EXPECT_EQ(wakes, 0) << "woken while nothing happened";

  GetParam().input(*this, display);
  ASSERT_TRUE(qt_testing::processEventsUntil([this] { return wakes > 0; }, 5000)) << "not woken";
  // More input after the wake is no one's news.
  fake(XCB_MOTION_NOTIFY, 0, 300, 200);
  qt_testing::processEventsFor(200);
  EXPECT_EQ(wakes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, X11PointerWakeInputTest,
    ::testing::Values(InputCase{"motion", [](X11PointerWakeTest& t,
                                             const std::string&) { t.fake(XCB_MOTION_NOTIFY, 0, 200, 150); }},
                      InputCase{"button", [](X11PointerWakeTest& t,
                                             const std::string&) { t.fake(XCB_BUTTON_PRESS, 1); }},
                      InputCase{"modifier_key",
                                [](X11PointerWakeTest&, const std::string& display) {
                                  xvfb_testing::X11Keyboard keyboard(display);
                                  keyboard.press(XK_Shift_L);
                                  keyboard.release(XK_Shift_L);
                                  keyboard.sync();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A move between the last answer and the watch sends no event the watch could
// see; the watch finds it by asking once more, and wakes at once.
TEST_F(X11PointerWakeTest, AMoveBeforeTheWatchWakesAtOnce) {
  client->warpPointer(400, 300);
  watch();
  EXPECT_EQ(wakes, 0) << "woken inside the call";
  EXPECT_TRUE(qt_testing::processEventsUntil([this] { return wakes > 0; }, 2000));
}

TEST_F(X11PointerWakeTest, AStoppedWatchWakesNobody) {
  watch();
  pointer->stopWaking();
  fake(XCB_MOTION_NOTIFY, 0, 250, 250);
  qt_testing::processEventsFor(300);
  EXPECT_EQ(wakes, 0);
  // And the pointer still answers.
  const auto state = pointer->state();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->location.x, 250);
}

}  // namespace
