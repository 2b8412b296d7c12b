/*
 * Translates between the application's modifier flags and X11 state bits. read() takes a snapshot
 * of where the keyboard mapping puts Alt, Super and Num Lock, and the other methods work from it
 * without asking the server. After a mapping change the snapshot must be read again, with the key
 * symbols refreshed first, since read() looks keysyms up in them.
 */
#include "platform/linux/x11/X11Modifiers.h"

#include <X11/keysym.h>

#include "platform/KeyModifiers.h"
#include "platform/linux/x11/X11Connection.h"

namespace platform::linux_qt {

X11Modifiers X11Modifiers::read(xcb_connection_t* connection, xcb_key_symbols_t* symbols) {
  X11Modifiers result;
  const auto reply =
      x11::own(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
  if (!reply) return result;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int perModifier = reply->keycodes_per_modifier;
  bool foundOption = false, foundCommand = false, foundNumLock = false;
  // Indices 3 to 7 are Mod1 to Mod5; shift, lock and control come first.
  for (int index = 3; index < 8; ++index) {
    // The row index is also the bit's position: index 3 gives 8 (Mod1), index 6 gives 64 (Mod4).
    const auto bit = static_cast<std::uint16_t>(1u << index);
    for (int k = 0; k < perModifier; ++k) {
      const xcb_keycode_t keycode = keycodes[index * perModifier + k];
      // Rows have a fixed length, and 0 fills their unused places.
      if (keycode == 0) continue;
      for (int column = 0; column < 4; ++column) {
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, keycode, column);
        // The found flags let the first match win, so a key also listed under a later modifier
        // does not move the bit.
        if (!foundOption && (keysym == XK_Alt_L || keysym == XK_Alt_R)) {
          result.option = bit;
          foundOption = true;
        } else if (!foundCommand && (keysym == XK_Super_L || keysym == XK_Super_R)) {
          result.command = bit;
          foundCommand = true;
        } else if (!foundNumLock && keysym == XK_Num_Lock) {
          result.numLock = bit;
          foundNumLock = true;
        }
      }
    }
  }
  return result;
}

std::uint16_t X11Modifiers::maskFor(std::uint64_t flags) const {
  std::uint16_t mask = 0;
  if (flags & modifiers::shift) mask |= XCB_MOD_MASK_SHIFT;
  if (flags & modifiers::control) mask |= XCB_MOD_MASK_CONTROL;
  if (flags & modifiers::option) mask |= option;
  if (flags & modifiers::command) mask |= command;
  return mask;
}

// If Alt and Super share one modifier, its bit sets both flags.
std::uint64_t X11Modifiers::flagsFor(std::uint16_t state) const {
  std::uint64_t flags = 0;
  if (state & XCB_MOD_MASK_SHIFT) flags |= modifiers::shift;
  if (state & XCB_MOD_MASK_CONTROL) flags |= modifiers::control;
  if (state & option) flags |= modifiers::option;
  if (state & command) flags |= modifiers::command;
  return flags;
}

// By default this is 1 | 4 | 8 | 64 = 77, so Control with Num Lock on, 4 | 16 = 20, is cut down to
// 4.
std::uint16_t X11Modifiers::heldKeysMask() const {
  return XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | option | command;
}

}  // namespace platform::linux_qt
