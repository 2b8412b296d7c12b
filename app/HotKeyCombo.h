#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/DefaultsStore.h"
#include "platform/GlobalHotKeys.h"

class QKeyEvent;

// The global shortcut: a virtual key code, modifier flags
// (platform/KeyModifiers.h) and the text the user sees for it.
struct HotKeyCombo {
  std::uint32_t keyCode = 0;
  std::uint64_t modifiers = 0;
  std::string display;

  friend bool operator==(const HotKeyCombo&, const HotKeyCombo&) = default;

  // The stored form: one JSON object with "keyCode", "modifiers" and
  // "display". Empty when the display text is not valid UTF-8 (JSON cannot
  // carry it).
  std::optional<platform::Bytes> jsonData() const;
  // Reads the stored form: all three members are required, "keyCode" a
  // non-negative integer of 32 bits, "modifiers" a non-negative integer,
  // "display" a string; other members are ignored. Empty for anything else.
  static std::optional<HotKeyCombo> fromJsonData(std::span<const std::uint8_t> data);

  // The combination as the desktop's hot keys take it.
  platform::HotKey hotKey() const { return {keyCode, modifiers}; }

  // The name of a key as a shortcut shows it ("T", "F5", "Space",
  // "Return"), or "Key " and the code for a key without one.
  static std::string keyName(std::uint32_t keyCode);
  // A combination as Linux desktops write it: "Ctrl+Alt+H".
  static std::string nameOf(std::uint32_t keyCode, std::uint64_t modifiers);
  // What the user sees for this shortcut, made afresh from the key and the
  // modifiers, so a display text stored by an older build never shows.
  std::string shownName() const { return nameOf(keyCode, modifiers); }
  // A combo whose display is its shown name.
  static HotKeyCombo make(std::uint32_t keyCode, std::uint64_t modifiers);

  // The key code and the modifier flags of a Qt key event: by the X11
  // keysym where the event carries one, else by its Qt key. Empty for a key
  // that has no code (a modifier key alone, a key of another alphabet).
  static std::optional<std::uint32_t> keyCodeOf(const QKeyEvent& event);
  static std::uint64_t modifiersOf(const QKeyEvent& event);
};
