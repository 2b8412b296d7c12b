/*
 * Checks the conversions, scalar and character tests, case mapping, mirroring, trimming and offset
 * functions of unicode/Text.h. The tests are mostly tables of input and expected result, chosen
 * around the points where units, scalars and characters differ: surrogate pairs, points on Hebrew
 * letters, CR LF and malformed input. SCOPED_TRACE or a streamed value names the failing row,
 * since a loop reports the same source line for each of them.
 */
#include "unicode/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using unicode::toUtf16;
using unicode::toUtf8;

TEST(UnicodeConversion, RoundTripsHebrewPointsAndAstralScalars) {
  const std::string samples[] = {"", "abc", "שָׁלוֹם", "a\r\nb", "\xF0\x9F\x91\x8D x", "₪ 5"};
  for (const std::string& s : samples) {
    SCOPED_TRACE(s);
    // Compares bytes, so the points on the shin must come back in the order they went in; the
    // conversion does not normalize.
    EXPECT_EQ(toUtf8(toUtf16(s)), s);
  }
  EXPECT_EQ(toUtf16("\xF0\x9F\x91\x8D").size(), 2u);  // one astral scalar, two code units
  EXPECT_EQ(unicode::scalars("\xF0\x9F\x91\x8D").size(), 1u);
}

TEST(UnicodeConversion, MalformedInputBecomesReplacementCharacters) {
  // A lone continuation byte, a truncated sequence, an overlong form.
  EXPECT_EQ(toUtf16("a\x80z"), u"a\uFFFDz");
  // D7 opens a two-byte sequence that the end of the text cuts off.
  EXPECT_EQ(toUtf16("a\xD7"), u"a\uFFFD");
  // C0 cannot occur in valid UTF-8. Only the first scalar is checked, which leaves open how many
  // replacements the two bytes give.
  EXPECT_EQ(unicode::scalars("\xC0\xAF").front(), U'\uFFFD');
  // Unpaired surrogates on the UTF-16 side.
  EXPECT_EQ(toUtf8(std::u16string(u"x") + char16_t(0xD800)), "x\xEF\xBF\xBD");
  // EF BF BD is U+FFFD in UTF-8. The y is no hex digit, so the escape ends before it, and it must
  // survive behind the unpaired trail surrogate.
  EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xDC00)) + u"y"), "\xEF\xBF\xBDy");
  // The first value past U+10FFFF.
  EXPECT_EQ(toUtf8(char32_t(0x110000)), "\xEF\xBF\xBD");
}

TEST(UnicodeScalarTests, LineBreaksAreExactlyTheListedScalars) {
  for (char32_t c : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}) {
    EXPECT_TRUE(unicode::isLineBreak(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Several are direct neighbours of the listed scalars: 0x09 and 0x0E enclose the range 0x0A to
  // 0x0D, and 0x2027 and 0x202A enclose the pair 0x2028 and 0x2029.
  for (char32_t c : {0x09, 0x20, 0xA0, 0x2027, 0x202A, 0x1C, 0x0E}) {
    EXPECT_FALSE(unicode::isLineBreak(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(UnicodeCharacterTests, LookAtTheFirstScalarOfTheCharacter) {
  struct Case {
    std::u16string character;
    // Expected answers in column order. The rows that are line breaks are white space as well,
    // while a thin space is white space only.
    bool letter, number, whitespace, lineBreak;
  };
  const Case cases[] = {
      {u"א", true, false, false, false},
      {u"שָׁ", true, false, false, false},  // pointed letter
      {u"é", true, false, false, false},
      {u"7", false, true, false, false},
      {u"٣", false, true, false, false},  // Arabic-Indic digit
      {u"½", false, true, false, false},
      {u" ", false, false, true, false},
      {u"\u2009", false, false, true, false},  // thin space
      {u"\r\n", false, false, true, true},
      {u"\u2028", false, false, true, true},
      {u"׳", false, false, false, false},  // geresh
      {u"-", false, false, false, false},
      {u"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.character));
    EXPECT_EQ(unicode::isLetter(c.character), c.letter);
    EXPECT_EQ(unicode::isNumber(c.character), c.number);
    EXPECT_EQ(unicode::isWhitespace(c.character), c.whitespace);
    // For CR LF the CR alone decides, as the first scalar. The empty row must fail all four tests.
    EXPECT_EQ(unicode::isLineBreak(c.character), c.lineBreak);
  }
}

TEST(UnicodeCase, LowerCasingUsesTheFullMappingWhateverTheLocale) {
  EXPECT_EQ(unicode::lowercased(u"At 2:30 PM"), u"at 2:30 pm");
  EXPECT_EQ(unicode::lowercased(u"УТРА Après-Midi"), u"утра après-midi");
  // The one row whose result is longer than its input, 3 units from 2, so it takes the retry with
  // a larger buffer in lowercased.
  EXPECT_EQ(unicode::lowercased(u"\u0130x"), u"i\u0307x");  // one scalar becomes two
  EXPECT_EQ(unicode::lowercased(u"ש׳ 5"), u"ש׳ 5");
  EXPECT_EQ(unicode::lowercased(u""), u"");
  const std::u16string astral = toUtf16("\xF0\x90\x90\x80");  // Deseret capital letter
  // U+10400 maps to U+10428. Both are surrogate pairs, so the mapping has to work on the whole
  // scalar and not on single units.
  EXPECT_EQ(unicode::lowercased(astral), toUtf16("\xF0\x90\x90\xA8"));
}

TEST(UnicodeCase, UppercaseLettersAreCategoryLu) {
  for (char32_t c : {U'A', U'Z', U'É', U'Д', U'\U00010400'}) {
    EXPECT_TRUE(unicode::isUppercaseLetter(c)) << std::hex << static_cast<unsigned>(c);
  }
  // The Hebrew letter is alphabetic but has no case, so it is not in category Lu either.
  for (char32_t c : {U'a', U'א', U'1', U' ', U'.', U'\u01C5'}) {  // U+01C5 is titlecase
    EXPECT_FALSE(unicode::isUppercaseLetter(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(UnicodeMirroring, PairsSwapAndOtherScalarsStay) {
  // The last four rows have no mirror image and must come back unchanged, the straight quote among
  // them.
  const std::pair<char32_t, char32_t> pairs[] = {
      {U'(', U')'}, {U']', U'['}, {U'<', U'>'}, {U'{', U'}'}, {U'\u00AB', U'\u00BB'},
      {U'\u2264', U'\u2265'},  // less-than or equal to and its mirror
      {U'a', U'a'}, {U'\u05D0', U'\u05D0'}, {U'-', U'-'}, {U'"', U'"'}};
  for (auto [scalar, mirror] : pairs) {
    EXPECT_EQ(unicode::mirrored(scalar), mirror) << std::hex << static_cast<unsigned>(scalar);
  }
}

TEST(UnicodeTrimming, DropsOnlyTheEnds) {
  // The space between a and b stays. U+2029 and the no-break space U+00A0 both count as
  // White_Space and go.
  EXPECT_EQ(unicode::trimmedWhiteSpace(u" \t\n a b \u2029\u00A0"), u"a b");
  // The scan from the front consumes everything, so the scan from the back has nothing left to do
  // and the view is empty.
  EXPECT_EQ(unicode::trimmedWhiteSpace(u" \n "), u"");
  EXPECT_EQ(unicode::trimmedWhiteSpace(u""), u"");
  // Format controls are not white space.
  EXPECT_EQ(unicode::trimmedWhiteSpace(u"\u200F x"), u"\u200F x");
  // An astral scalar at either end is looked at whole.
  const std::u16string astral = toUtf16("\xF0\x9D\x90\x80");  // a mathematical letter
  // Neither surrogate alone equals 0x1D400, so this passes only if pairs are joined from both
  // directions. The result is a view into the temporary string, which lives until the comparison
  // is done.
  EXPECT_EQ(unicode::trimmed(astral + u"x" + astral,
                             [](char32_t c) { return c == 0x1D400; }),
            u"x");
}

TEST(UnicodeOffsets, ScalarAndUtf16OffsetsConvertBothWays) {
  const std::u16string text = u"😀a😀ב";  // 2, 1, 2 and 1 units
  const std::pair<std::size_t, std::size_t> scalarToUnit[] = {{0, 0}, {1, 2}, {2, 3}, {3, 5}, {4, 6}, {9, 6}};
  // Scalar 4 is one past the last and gives the length, 6; index 9 is held to the same value.
  for (const auto& [scalar, unit] : scalarToUnit) EXPECT_EQ(unicode::utf16Offset(text, scalar), unit) << scalar;
  // An offset inside a surrogate pair counts its scalar as started.
  const std::pair<std::size_t, std::size_t> unitToScalar[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3},
                                                               {5, 3}, {6, 4}, {10, 4}};
  // For offset 4 the walk stands at 0, 2, 3 and then 5, three steps, so the pair that starts at 3
  // is counted.
  for (const auto& [unit, scalar] : unitToScalar) EXPECT_EQ(unicode::scalarIndex(text, unit), scalar) << unit;
}

TEST(UnicodeOffsets, AParagraphEndsAfterLineFeedCarriageReturnBothOrParagraphSeparator) {
  // [0,3) "אב\n", [3,7) "גד\r\n", [7,10) "הו\r", [10,13) "זח\u2029", [13,17) "ט\u2028\u0085י"
  const std::u16string text = u"אב\nגד\r\nהו\rזח\u2029ט\u2028\u0085י";
  const struct {
    std::size_t offset;
    std::size_t start;
    std::size_t end;
  } cases[] = {
      {0, 0, 3},   {2, 0, 3},    // the line feed belongs to the paragraph it ends
      {3, 3, 7},   {5, 3, 7},    // carriage return of a CR LF
      {6, 3, 7},                 // its line feed
      {7, 7, 10},  {9, 7, 10},   {10, 10, 13}, {12, 10, 13},
      {14, 13, 17},              // U+2028 and U+0085 end no paragraph
      {16, 13, 17}, {99, 13, 17},  // past the end: the last paragraph
  };
  for (const auto& c : cases) {
    // Offset 6 is the LF of a CR LF, so the search steps back to the CR at 5 and finds 3 to 7.
    // Offset 7 already belongs to the next paragraph.
    EXPECT_EQ(unicode::paragraphRange(text, c.offset), std::make_pair(c.start, c.end)) << c.offset;
  }
  EXPECT_EQ(unicode::paragraphRange(u"", 0), std::make_pair(std::size_t{0}, std::size_t{0}));
  // Offset 3 is the text's length. A final line feed opens no empty paragraph after it, so the
  // answer is the paragraph that it ends.
  EXPECT_EQ(unicode::paragraphRange(u"אב\n", 3), std::make_pair(std::size_t{0}, std::size_t{3}));
}

}  // namespace
