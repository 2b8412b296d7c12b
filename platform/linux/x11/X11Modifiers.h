#pragma once

#include <cstdint>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace platform::linux_qt {

// Which X11 modifier bits stand for the keys the application knows by its
// modifier flags (platform/KeyModifiers.h). Shift and control have fixed
// bits; Alt (option), Super (command) and Num Lock sit on whichever of Mod1
// to Mod5 the keyboard mapping puts them.
struct X11Modifiers {
  std::uint16_t option = XCB_MOD_MASK_1;
  std::uint16_t command = XCB_MOD_MASK_4;
  std::uint16_t numLock = XCB_MOD_MASK_2;

  // Reads the server's modifier mapping. A key it cannot find keeps the usual
  // assignment above.
  static X11Modifiers read(xcb_connection_t* connection, xcb_key_symbols_t* symbols);

  // The X11 state bits of the flags; the function flag has no X11 bit.
  std::uint16_t maskFor(std::uint64_t flags) const;
  // The flags held in an X11 state; lock keys and buttons count for nothing.
  std::uint64_t flagsFor(std::uint16_t state) const;
  // The state bits that name keys held (not locks, groups or buttons).
  std::uint16_t heldKeysMask() const;

  friend bool operator==(const X11Modifiers&, const X11Modifiers&) = default;
};

}  // namespace platform::linux_qt
