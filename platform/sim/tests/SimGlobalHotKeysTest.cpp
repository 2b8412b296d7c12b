/*
 * Takes one simulated hot key registry through a fixed sequence in which each step relies on the
 * state left by the one before: refused while another application holds the combination,
 * registered, pressed, unregistered, and finally unavailable.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/KeyModifiers.h"
#include "platform/sim/SimGlobalHotKeys.h"

using platform::HotKey;
using platform::HotKeyError;
using platform::HotKeyId;
using platform::sim::SimGlobalHotKeys;
namespace modifiers = platform::modifiers;

TEST(SimGlobalHotKeys, RegistrationsPressesAndOtherApplications) {
  SimGlobalHotKeys keys;
  std::vector<HotKeyId> pressed;
  keys.setPressHandler([&](HotKeyId id) { pressed.push_back(id); });
  // Both share a key code and differ only in modifiers, so the failed press of controlK below
  // shows that modifiers are matched.
  const HotKey commandK{0x28, modifiers::command};
  const HotKey controlK{0x28, modifiers::control};

  keys.takeByOtherApplication(commandK);
  EXPECT_EQ(keys.registerHotKey(commandK).error(), HotKeyError::taken);
  // The function flag plays no part: it is still the same combination.
  EXPECT_EQ(keys.registerHotKey({0x28, modifiers::command | modifiers::function}).error(),
            HotKeyError::taken);
  EXPECT_FALSE(keys.press(commandK));  // the other application gets it
  keys.releaseByOtherApplication(commandK);

  const auto id = keys.registerHotKey(commandK);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(keys.registerHotKey(commandK).error(), HotKeyError::taken);
  EXPECT_FALSE(keys.press(controlK));
  EXPECT_TRUE(keys.press(commandK));
  // A single entry also proves that the presses answered with false never reached the handler.
  EXPECT_EQ(pressed, std::vector<HotKeyId>{*id});
  EXPECT_EQ(keys.registered(), std::vector<HotKey>{commandK});

  keys.unregisterHotKey(*id);
  EXPECT_FALSE(keys.press(commandK));
  EXPECT_TRUE(keys.registered().empty());

  keys.setAvailable(false);
  // Nobody holds controlK at this point, so the refusal can only come from availability.
  EXPECT_EQ(keys.registerHotKey(controlK).error(), HotKeyError::unavailable);
}
