/*
 * Checks the palette's colours, the conversion between packed numbers and RgbColor, and the search
 * for Cyrillic letters in UTF-8 text. The Cyrillic samples are mostly raw bytes, which lets them
 * hit exact block edges and malformed sequences.
 */
#include "core/Theme.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives each expected colour twice, packed and as decimals, so the fields and hex() are checked
// independently. For blue, 0x1D, 0x46 and 0x96 are 29, 70 and 150.
struct PaletteCase {
  const char* name;
  RgbColor color;
  std::uint32_t hex;
  int red, green, blue;
};

TEST(ThemePalette, ColoursHaveTheirBytes) {
  const PaletteCase cases[] = {
      {"blue", Theme::blue, 0x1D4696, 29, 70, 150},
      {"blueBright", Theme::blueBright, 0x2452AE, 36, 82, 174},
      {"blueDark", Theme::blueDark, 0x163878, 22, 56, 120},
      {"navy", Theme::navy, 0x0A1A40, 10, 26, 64},
      {"paper", Theme::paper, 0xFBFAF6, 251, 250, 246},
      {"yellow", Theme::yellow, 0xF2C200, 242, 194, 0},
      {"ink", Theme::ink, 0x16181D, 22, 24, 29},
      {"midnight", Theme::midnight, 0x0E1B33, 14, 27, 51},
      {"mist", Theme::mist, 0xF4F6FA, 244, 246, 250},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color.red, c.red);
    EXPECT_EQ(c.color.green, c.green);
    EXPECT_EQ(c.color.blue, c.blue);
    EXPECT_EQ(c.color.hex(), c.hex);
  }
}

TEST(RgbColor, FromHexSplitsBytesAndIgnoresTheTopByte) {
  EXPECT_EQ(RgbColor::fromHex(0x000000), (RgbColor{0, 0, 0}));
  EXPECT_EQ(RgbColor::fromHex(0xFFFFFF), (RgbColor{255, 255, 255}));
  EXPECT_EQ(RgbColor::fromHex(0x010203), (RgbColor{1, 2, 3}));
  EXPECT_EQ(RgbColor::fromHex(0xAB010203), (RgbColor{1, 2, 3}));
  EXPECT_NE(RgbColor::fromHex(0x010203), (RgbColor{3, 2, 1}));
  // The round trip holds only while the top byte is zero: 0xAB010203 would come back as 0x010203.
  for (std::uint32_t hex : {0x000000u, 0x5B8CFFu, 0xFFFFFFu, 0x0E2A66u}) {
    EXPECT_EQ(RgbColor::fromHex(hex).hex(), hex);
  }
}

struct CyrillicCase {
  const char* label;
  std::string text;
  bool expected;
};

TEST(ThemeContainsCyrillic, FindsLettersOfBothBlocksOnly) {
  // The edges follow from two-byte decoding: D0 80 is U+0400 and D4 AF is U+052F, while D4 B0 is
  // already U+0530. Some literals are split in two because a hex escape takes in every hex digit
  // after it, so "\x91cd" would be read as one escape. A lead byte cut short must give false, yet
  // a bad byte must not hide the valid letter after it.
  const CyrillicCase cases[] = {
      {"empty", "", false},
      {"latin", "Street sign", false},
      {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", false},
      {"yo among latin letters", "ab\xD1\x91" "cd", true},
      {"russian word", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true},
      {"U+03FF just below", "\xCF\xBF", false},
      {"U+0400 first", "\xD0\x80", true},
      {"U+04FF end of the main block", "\xD3\xBF", true},
      {"U+0500 start of the supplement", "\xD4\x80", true},
      {"U+052F last", "\xD4\xAF", true},
      {"U+0530 just above", "\xD4\xB0", false},
      {"U+1C80 extended-C is not counted", "\xE1\xB2\x80", false},
      {"U+2DE0 extended-A is not counted", "\xE2\xB7\xA0", false},
      {"lone lead byte at the end", "abc\xD0", false},
      {"lead byte without continuation", "\xD0" "A", false},
      {"stray continuation bytes", "\x80\xAF", false},
      {"letter after malformed bytes", "\xFF\xD0\xB0", true},
  };
  for (const CyrillicCase& c : cases) {
    EXPECT_EQ(Theme::containsCyrillic(c.text), c.expected) << c.label;
  }
}

}  // namespace
