#pragma once

#include <cstdint>
#include <string_view>

// An opaque sRGB colour held as its three bytes. The windows and the plate
// build all of their colours from these; the Qt side turns them into QColor
// (core/fonts/QtColor.h), so this part stays free of Qt.
struct RgbColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  // 0xRRGGBB; anything above the low three bytes is ignored.
  static constexpr RgbColor fromHex(std::uint32_t hex) {
    return RgbColor{static_cast<std::uint8_t>((hex >> 16) & 0xFF),
                    static_cast<std::uint8_t>((hex >> 8) & 0xFF),
                    static_cast<std::uint8_t>(hex & 0xFF)};
  }

  constexpr std::uint32_t hex() const {
    return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | std::uint32_t{blue};
  }

  friend constexpr bool operator==(const RgbColor&, const RgbColor&) = default;
};

// The shared look of the windows: the palette here, the typefaces in
// core/fonts/ThemeFonts.h.
namespace Theme {

inline constexpr RgbColor blue = RgbColor::fromHex(0x1D4696);
inline constexpr RgbColor blueBright = RgbColor::fromHex(0x2452AE);
inline constexpr RgbColor blueDark = RgbColor::fromHex(0x163878);
inline constexpr RgbColor navy = RgbColor::fromHex(0x0A1A40);
inline constexpr RgbColor paper = RgbColor::fromHex(0xFBFAF6);
inline constexpr RgbColor yellow = RgbColor::fromHex(0xF2C200);
inline constexpr RgbColor ink = RgbColor::fromHex(0x16181D);
inline constexpr RgbColor midnight = RgbColor::fromHex(0x0E1B33);
inline constexpr RgbColor mist = RgbColor::fromHex(0xF4F6FA);

// True when a code point of the UTF-8 text lies in Cyrillic or Cyrillic
// Supplement (U+0400 to U+052F). Our typeface has no Cyrillic letters, so such
// a text is set in the system font. Malformed bytes count as no letter.
bool containsCyrillic(std::string_view utf8);

}  // namespace Theme
