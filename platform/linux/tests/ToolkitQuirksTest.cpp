#include "platform/linux/atspi/ToolkitQuirks.h"

#include <gtest/gtest.h>

namespace {

using platform::Rect;
namespace quirks = platform::linux_qt::quirks;

TEST(ToolkitQuirks, QtsToolkitNameMeansUtf16Counts) {
  EXPECT_TRUE(quirks::countsUtf16("Qt"));
  EXPECT_TRUE(quirks::countsUtf16("QT"));
  EXPECT_FALSE(quirks::countsUtf16("GTK"));
  EXPECT_FALSE(quirks::countsUtf16("Q"));
  EXPECT_FALSE(quirks::countsUtf16(""));
}

TEST(ToolkitQuirks, ARightToLeftCharacterBoxMovesOntoItsGlyph) {
  EXPECT_EQ(quirks::qtCharacterBox(Rect{100, 10, 8, 20}, true), (Rect{92, 10, 8, 20}));
  EXPECT_EQ(quirks::qtCharacterBox(Rect{100, 10, 8, 20}, false), (Rect{100, 10, 8, 20}));
  EXPECT_TRUE(quirks::startsRightToLeft(u"123 שלום"));
  EXPECT_FALSE(quirks::startsRightToLeft(u"abc שלום"));
  EXPECT_FALSE(quirks::startsRightToLeft(u"123"));
}

TEST(ToolkitQuirks, RangeQueriesCoverTheGlyphsOfTheirCharacters) {
  const std::u16string text = u"שלום עולם\nabc def";  // 17 units
  const auto piece = [&](std::int64_t from, std::int64_t to) { return text.substr(from, to - from); };
  const struct {
    const char* what;
    std::int64_t start, end;
    quirks::RangeQuery expected;
  } cases[] = {
      // Left to right: the character at the range's end is taken in, so one less.
      {"latin word", 11, 14, {11, 13, std::nullopt}},
      // Right to left: each box lies at the character before, so one on.
      {"hebrew word", 0, 4, {1, 4, std::nullopt}},
      // The paragraph's terminator stays out.
      {"hebrew line with its break", 5, 10, {6, 9, std::nullopt}},
      {"one character", 11, 12, {11, 11, std::nullopt}},
      {"empty", 3, 3, {3, 3, std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto query = quirks::qtRangeQuery(c.start, c.end, std::int64_t(text.size()), true, piece);
    EXPECT_EQ(query.first, c.expected.first) << c.what;
    EXPECT_EQ(query.last, c.expected.last) << c.what;
    EXPECT_EQ(query.lastGlyph, c.expected.lastGlyph) << c.what;
  }
  // At the end of a right-to-left text its last character's own box is added.
  const std::u16string hebrew = u"שלום";
  const auto atEnd = quirks::qtRangeQuery(0, 4, 4, true, [&](std::int64_t from, std::int64_t to) {
    return hebrew.substr(from, to - from);
  });
  EXPECT_EQ(atEnd.first, 1);
  EXPECT_EQ(atEnd.last, 3);
  EXPECT_EQ(atEnd.lastGlyph, 3);
  EXPECT_EQ(quirks::withLastGlyph(Rect{10, 0, 30, 20}, Rect{40, 0, 8, 20}), (Rect{10, 0, 30, 20}));
  EXPECT_EQ(quirks::withLastGlyph(Rect{10, 0, 30, 20}, Rect{8, 0, 8, 20}), (Rect{0, 0, 40, 20}));
  EXPECT_EQ(quirks::withLastGlyph(Rect{0, 0, 0, 0}, Rect{8, 0, 8, 20}), (Rect{0, 0, 8, 20}));
}

}  // namespace
