#pragma once

#include <cstdint>

// Modifier keys travel through the whole application as these flag bits in an
// unsigned integer: the layout the user defaults store, so that stored
// preferences keep their meaning whatever backend reads the keyboard.
namespace platform::modifiers {

inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;

// Every key above.
inline constexpr std::uint64_t all = shift | control | option | command | function;

}  // namespace platform::modifiers
