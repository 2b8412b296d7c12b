#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/KeyModifiers.h"
#include "platform/linux/x11/KeyTable.h"

using namespace platform::linux_qt;
namespace modifiers = platform::modifiers;

TEST(KeyTable, EveryRowIsFoundAgainFromEachSide) {
  std::set<std::uint32_t> keysyms;
  std::set<std::pair<int, bool>> qtKeys;
  for (const KeyTableEntry& entry : keyTable()) {
    SCOPED_TRACE(std::string(entry.label) + " " + std::to_string(entry.virtualKey));
    EXPECT_TRUE(keysyms.insert(entry.keysym).second) << "keysym listed twice";
    EXPECT_TRUE(qtKeys.insert({entry.qtKey, entry.keypad}).second) << "Qt key listed twice";
    EXPECT_EQ(virtualKeyForKeysym(entry.keysym), entry.virtualKey);
    EXPECT_EQ(virtualKeyForQtKey(entry.qtKey, entry.keypad), entry.virtualKey);
    const auto keysym = keysymForVirtualKey(entry.virtualKey);
    ASSERT_TRUE(keysym.has_value());
    EXPECT_EQ(virtualKeyForKeysym(*keysym), entry.virtualKey);
    // Every row of a key shows it by the same name.
    EXPECT_EQ(labelForVirtualKey(entry.virtualKey), entry.label);
    EXPECT_FALSE(entry.label.empty());
  }
}

TEST(KeyTable, KnownKeysByTheirStoredCodes) {
  // Codes a stored shortcut may hold, with the key each stands for.
  const std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> cases = {
      {0x00, {XK_a, "A"}},     {0x11, {XK_t, "T"}},          {0x28, {XK_k, "K"}},
      {0x1D, {XK_0, "0"}},     {0x12, {XK_1, "1"}},          {0x32, {XK_grave, "`"}},
      {49, {XK_space, "Space"}}, {36, {XK_Return, "Return"}}, {48, {XK_Tab, "Tab"}},
      {51, {XK_BackSpace, "Backspace"}}, {117, {XK_Delete, "Delete"}}, {53, {XK_Escape, "Escape"}},
      {123, {XK_Left, "Left"}}, {124, {XK_Right, "Right"}}, {126, {XK_Up, "Up"}},
      {125, {XK_Down, "Down"}}, {122, {XK_F1, "F1"}},      {120, {XK_F2, "F2"}},
      {99, {XK_F3, "F3"}},     {118, {XK_F4, "F4"}},         {96, {XK_F5, "F5"}},
      {97, {XK_F6, "F6"}},     {98, {XK_F7, "F7"}},          {100, {XK_F8, "F8"}},
      {101, {XK_F9, "F9"}},    {109, {XK_F10, "F10"}},       {103, {XK_F11, "F11"}},
      {111, {XK_F12, "F12"}},  {0x53, {XK_KP_1, "1"}},       {0x4C, {XK_KP_Enter, "Enter"}},
  };
  for (const auto& [code, key] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(keysymForVirtualKey(code), key.first);
    EXPECT_EQ(labelForVirtualKey(code), key.second);
  }
  // Insert and Help share one position; Insert is the key a PC keyboard has.
  EXPECT_EQ(virtualKeyForKeysym(XK_Help), 0x72u);
  EXPECT_EQ(keysymForVirtualKey(0x72), static_cast<std::uint32_t>(XK_Insert));
}

TEST(KeyTable, LookupsOutsideTheTable) {
  // A shifted key is the same key; the keypad's digits are keys of their own.
  EXPECT_EQ(virtualKeyForKeysym(XK_T), 0x11u);
  EXPECT_EQ(virtualKeyForKeysym(XK_exclam), 0x12u);
  EXPECT_EQ(virtualKeyForQtKey(Qt::Key_Backtab, false), 0x30u);
  EXPECT_EQ(virtualKeyForKeysym(XK_KP_End), 0x53u);
  EXPECT_EQ(virtualKeyForQtKey(Qt::Key_End, true), 0x53u);
  EXPECT_EQ(virtualKeyForQtKey(Qt::Key_End, false), 0x77u);
  EXPECT_EQ(virtualKeyForQtKey(Qt::Key_1, false), 0x12u);
  EXPECT_EQ(virtualKeyForQtKey(Qt::Key_1, true), 0x53u);
  EXPECT_FALSE(virtualKeyForKeysym(XK_hebrew_aleph));
  EXPECT_FALSE(virtualKeyForKeysym(XK_Shift_L));
  EXPECT_FALSE(virtualKeyForQtKey(Qt::Key_Shift, false));
  EXPECT_FALSE(keysymForVirtualKey(0xFFFF));
  EXPECT_FALSE(labelForVirtualKey(0x3F));  // the function key itself

  EXPECT_EQ(modifierFlagsForQt(Qt::NoModifier), 0u);
  EXPECT_EQ(modifierFlagsForQt(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                               Qt::MetaModifier | Qt::KeypadModifier),
            modifiers::shift | modifiers::control | modifiers::option | modifiers::command);
  EXPECT_EQ(modifierFlagsForQt(Qt::MetaModifier), modifiers::command);
}
