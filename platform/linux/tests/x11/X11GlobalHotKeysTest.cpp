#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "platform/KeyModifiers.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/testing/X11Keyboard.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using platform::HotKey;
using platform::HotKeyError;
using platform::HotKeyId;
using platform::linux_qt::X11GlobalHotKeys;
namespace modifiers = platform::modifiers;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kVirtualT = 0x11;
constexpr std::uint32_t kVirtualF5 = 0x60;
const HotKey kControlOptionT{kVirtualT, modifiers::control | modifiers::option};

// Collects the presses the backend reports from its own thread.
class Presses {
 public:
  platform::GlobalHotKeys::PressHandler handler() {
    return [this](HotKeyId id) {
      std::lock_guard lock(mutex_);
      ids_.push_back(id);
      arrived_.notify_all();
    };
  }
  // Waits until `count` presses have arrived (or a generous real-time limit),
  // then returns all of them.
  std::vector<HotKeyId> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 5s, [&] { return ids_.size() >= count; });
    return ids_;
  }
  // Waits until a press of `marker` arrives and returns the presses before it.
  // The server delivers in order, so everything typed earlier has been seen.
  std::vector<HotKeyId> before(HotKeyId marker) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 5s, [&] { return std::ranges::find(ids_, marker) != ids_.end(); });
    return {ids_.begin(), std::ranges::find(ids_, marker)};
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HotKeyId> ids_;
};

class X11HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = xvfb_testing::findXvfb();
    ASSERT_TRUE(program) << "Xvfb is not installed";
    server = std::make_unique<xvfb_testing::XvfbServer>(*program, 320, 240, 24);
    ASSERT_TRUE(server->running()) << server->error();
    keyboard = std::make_unique<xvfb_testing::X11Keyboard>(server->display());
    ASSERT_TRUE(keyboard->connected());
  }
  std::string display() const { return server->display(); }
  std::unique_ptr<xvfb_testing::XvfbServer> server;
  std::unique_ptr<xvfb_testing::X11Keyboard> keyboard;
};

}  // namespace

TEST_F(X11HotKeysTest, ACombinationHeldElsewhereIsRefusedUntilReleased) {
  const std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
  ASSERT_TRUE(keyboard->grab(XK_t, controlAlt));

  X11GlobalHotKeys keys(display());
  Presses presses;
  keys.setPressHandler(presses.handler());
  EXPECT_EQ(keys.registerHotKey(kControlOptionT).error(), HotKeyError::taken);
  // The failed attempt left the other client's grab in place.
  keyboard->ungrab(XK_t, controlAlt);
  ASSERT_TRUE(keyboard->grab(XK_t, controlAlt));
  keyboard->ungrab(XK_t, controlAlt);

  auto id = keys.registerHotKey(kControlOptionT);
  ASSERT_TRUE(id.has_value());
  // Now the other client is the one refused.
  EXPECT_FALSE(keyboard->grab(XK_t, controlAlt));

  keyboard->type(XK_t, {XK_Control_L, XK_Alt_L});
  EXPECT_EQ(presses.waitFor(1), std::vector<HotKeyId>{*id});

  // Num Lock on, then Caps Lock on as well: the combination still fires.
  keyboard->type(XK_Num_Lock);
  ASSERT_TRUE(keyboard->modifierState() & XCB_MOD_MASK_2);
  keyboard->type(XK_t, {XK_Control_L, XK_Alt_L});
  EXPECT_EQ(presses.waitFor(2).size(), 2u);
  keyboard->type(XK_Caps_Lock);
  ASSERT_TRUE(keyboard->modifierState() & XCB_MOD_MASK_LOCK);
  keyboard->type(XK_t, {XK_Control_L, XK_Alt_L});
  EXPECT_EQ(presses.waitFor(3).size(), 3u);
}

// Both ways of telling a repeat from a new press: the server's report, and
// the release and press with one time stamp that a server without it sends.
class X11HeldKeyTest : public X11HotKeysTest,
                       public ::testing::WithParamInterface<X11GlobalHotKeys::RepeatDetection> {};

INSTANTIATE_TEST_SUITE_P(RepeatDetection, X11HeldKeyTest,
                         ::testing::Values(X11GlobalHotKeys::RepeatDetection::server,
                                           X11GlobalHotKeys::RepeatDetection::eventPairs),
                         [](const auto& info) {
                           return info.param == X11GlobalHotKeys::RepeatDetection::server
                                      ? "Server"
                                      : "EventPairs";
                         });

TEST_P(X11HeldKeyTest, AHeldKeyIsOnePressAndOnlyExactModifiersCount) {
  // A quick repeat, so that a short hold repeats several times; the client's
  // own window shows that it does.
  ASSERT_TRUE(keyboard->setKeyRepeat(10, 5));
  // A server short of processor time repeats late: hold longer until a hold
  // shows repeats, and hold that long below.
  int holdMs = 60;
  while (keyboard->pressesWhileHeld(XK_a, holdMs) <= 2 && holdMs < 2000) holdMs *= 3;
  ASSERT_LT(holdMs, 2000) << "the server never repeated a held key";

  X11GlobalHotKeys keys(display(), GetParam());
  Presses presses;
  keys.setPressHandler(presses.handler());
  auto id = keys.registerHotKey(kControlOptionT);
  auto marker = keys.registerHotKey({kVirtualF5, modifiers::command});
  ASSERT_TRUE(id && marker);

  keyboard->press(XK_Control_L);
  keyboard->press(XK_Alt_L);
  keyboard->press(XK_t);
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  keyboard->release(XK_t);
  // Too few or too many modifiers are another combination.
  keyboard->release(XK_Alt_L);
  keyboard->type(XK_t);
  keyboard->type(XK_t, {XK_Shift_L, XK_Alt_L});
  keyboard->release(XK_Control_L);
  keyboard->type(XK_t, {XK_Alt_L});
  keyboard->type(XK_t, {XK_Super_L, XK_Control_L, XK_Alt_L});
  // A second real press counts again (a human takes longer than this to
  // press a key again; a repeat comes at once).
  std::this_thread::sleep_for(30ms);
  keyboard->type(XK_t, {XK_Control_L, XK_Alt_L});
  keyboard->type(XK_F5, {XK_Super_L});
  EXPECT_EQ(presses.before(*marker), (std::vector<HotKeyId>{*id, *id}));
}

TEST_F(X11HotKeysTest, UnregisteringFreesTheCombinationAndStopsPresses) {
  X11GlobalHotKeys keys(display());
  Presses presses;
  keys.setPressHandler(presses.handler());
  const HotKey commandF5{kVirtualF5, modifiers::command | modifiers::function};
  auto first = keys.registerHotKey(kControlOptionT);
  auto second = keys.registerHotKey(commandF5);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(keys.registerHotKey(kControlOptionT).error(), HotKeyError::taken);
  EXPECT_EQ(keys.registerHotKey({0xFFFF, modifiers::control}).error(), HotKeyError::unknownKey);

  keys.unregisterHotKey(*first);
  EXPECT_TRUE(keyboard->grab(XK_t, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
  keyboard->type(XK_t, {XK_Control_L, XK_Alt_L});
  // Command is the Super key; the function flag has no X11 key and is ignored.
  keyboard->type(XK_F5, {XK_Super_L});
  EXPECT_EQ(presses.waitFor(1), std::vector<HotKeyId>{*second});

  // After the handler is replaced, presses go to the new one only.
  Presses later;
  keys.setPressHandler(later.handler());
  keyboard->type(XK_F5, {XK_Super_L});
  EXPECT_EQ(later.waitFor(1).size(), 1u);
  EXPECT_EQ(presses.waitFor(0).size(), 1u);
}
