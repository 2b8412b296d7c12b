#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <QtCore/qnamespace.h>

namespace platform::linux_qt {

// Keys are stored by their virtual key code (the position-based codes the
// user defaults use, so stored shortcuts keep their meaning). This one table
// ties each such code to the X11 keysym and the Qt key of the same key.
struct KeyTableEntry {
  std::uint32_t virtualKey;
  std::uint32_t keysym;
  int qtKey;
  bool keypad;             // Qt reports the key with Qt::KeypadModifier
  std::string_view label;  // what the user sees for the key in a shortcut
};

std::span<const KeyTableEntry> keyTable();

// Look-ups in the table; empty for a key it does not list. A letter's keysym
// is found in either case.
std::optional<std::uint32_t> virtualKeyForKeysym(std::uint32_t keysym);
std::optional<std::uint32_t> virtualKeyForQtKey(int qtKey, bool keypad);
std::optional<std::uint32_t> keysymForVirtualKey(std::uint32_t virtualKey);
std::optional<std::string_view> labelForVirtualKey(std::uint32_t virtualKey);

// Qt's keyboard modifiers as modifier flags (platform/KeyModifiers.h): Ctrl is
// control, Alt is option, Meta (the Super key on Linux) is command. Qt has no
// function-key modifier, and the keypad modifier is not a key held.
std::uint64_t modifierFlagsForQt(Qt::KeyboardModifiers qtModifiers);

}  // namespace platform::linux_qt
