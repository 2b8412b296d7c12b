#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/KeyModifiers.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Modifiers.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using platform::linux_qt::X11Modifiers;
using platform::linux_qt::x11::Connection;
using platform::linux_qt::x11::own;
namespace modifiers = platform::modifiers;

TEST(X11Modifiers, FlagsAndStateBitsBothWays) {
  // Alt on Mod3 and Super on Mod5, as an unusual keyboard mapping may have it.
  const X11Modifiers mods{XCB_MOD_MASK_3, XCB_MOD_MASK_5, XCB_MOD_MASK_2};
  EXPECT_EQ(mods.maskFor(modifiers::option | modifiers::command),
            XCB_MOD_MASK_3 | XCB_MOD_MASK_5);
  EXPECT_EQ(mods.maskFor(modifiers::function), 0);
  EXPECT_EQ(mods.maskFor(modifiers::shift | modifiers::control),
            XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
  // Locks, the other Mod bits and buttons name no key held.
  const std::uint16_t state = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_1 |
                              XCB_KEY_BUT_MASK_BUTTON_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_5;
  EXPECT_EQ(mods.flagsFor(state), modifiers::control | modifiers::command);
  EXPECT_EQ(mods.flagsFor(state & mods.heldKeysMask()), mods.flagsFor(state));
}

TEST(X11Modifiers, ReadFromTheServer) {
  const auto program = xvfb_testing::findXvfb();
  ASSERT_TRUE(program) << "Xvfb is not installed";
  xvfb_testing::XvfbServer server(*program, 320, 240, 24);
  ASSERT_TRUE(server.running()) << server.error();
  auto display = Connection::open(server.display());
  ASSERT_TRUE(display.has_value()) << display.error();
  xcb_connection_t* connection = display->get();
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  // The server's usual mapping: Alt on Mod1, Num Lock on Mod2, Super on Mod4.
  EXPECT_EQ(X11Modifiers::read(connection, symbols),
            (X11Modifiers{XCB_MOD_MASK_1, XCB_MOD_MASK_4, XCB_MOD_MASK_2}));

  // Swap the keys of Mod1 and Mod3, and of Mod2 and Mod5: the reading follows.
  const auto mapping =
      own(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
  ASSERT_NE(mapping, nullptr);
  const int per = mapping->keycodes_per_modifier;
  std::vector<xcb_keycode_t> keycodes(xcb_get_modifier_mapping_keycodes(mapping.get()),
                                      xcb_get_modifier_mapping_keycodes(mapping.get()) + 8 * per);
  std::swap_ranges(keycodes.begin() + 3 * per, keycodes.begin() + 4 * per, keycodes.begin() + 5 * per);
  std::swap_ranges(keycodes.begin() + 4 * per, keycodes.begin() + 5 * per, keycodes.begin() + 7 * per);
  const auto set = own(xcb_set_modifier_mapping_reply(
      connection, xcb_set_modifier_mapping(connection, per, keycodes.data()), nullptr));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->status, XCB_MAPPING_STATUS_SUCCESS);
  EXPECT_EQ(X11Modifiers::read(connection, symbols),
            (X11Modifiers{XCB_MOD_MASK_3, XCB_MOD_MASK_4, XCB_MOD_MASK_5}));
  xcb_key_symbols_free(symbols);
}
