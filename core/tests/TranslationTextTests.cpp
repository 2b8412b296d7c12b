/*
 * Checks how a translator's answer is prepared: its limit grows with the source up to a cap,
 * direction controls are removed, and an overlong text is cut, preferably at a word, and gets an
 * ellipsis. Lengths are counted in whole characters, not bytes, so the tests measure results the
 * same way.
 */
#include "core/TranslationText.h"

#include <gtest/gtest.h>

#include <string>

#include "unicode/Characters.h"

namespace {

// std::string::size() would count bytes, and a Hebrew letter takes two and the ellipsis three.
std::size_t characters(const std::string& text) { return unicode::Characters::fromUtf8(text).size(); }

TEST(TranslationText, TheLimitFollowsTheSourceUpToACap) {
  EXPECT_EQ(TranslationText::limitFor(0), 80u);
  EXPECT_EQ(TranslationText::limitFor(100), 330u);
  EXPECT_EQ(TranslationText::limitFor(1200), TranslationText::kMostCharacters);
  EXPECT_EQ(TranslationText::limitFor(1000000), TranslationText::kMostCharacters);
}

TEST(TranslationText, ALongAnswerIsCutAtAWordWithAnEllipsis) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // With limit 17 the text breaks off inside "meets", so the cut moves back to the space after
  // "committee". With limit 20 the only space lies in the first half, too far back, so the word
  // itself is split. The ellipsis comes on top of the limit.
  const Case cases[] = {
      {"short enough", "The committee meets today", 25, "The committee meets today"},
      {"cut at the last space", "The committee meets today", 17, "The committee…"},
      {"a word ending right at the limit", "The committee meets today", 13, "The committee…"},
      {"a line break counts as a space", "One line\nand the next", 10, "One line…"},
      {"no space in the second half: cut at the limit", "Short unbreakablewordhere", 20, "Short unbreakablewor…"},
      {"spaces before the cut go", "Word   word", 7, "Word…"},
      {"so does a sentence mark", "It ends. Then more", 10, "It ends…"},
      // A character of several scalars is never split.
      {"whole characters", "ab👩‍👩‍👧‍👦👩‍👩‍👧‍👦👩‍👩‍👧‍👦👩‍👩‍👧‍👦", 4, "ab👩‍👩‍👧‍👦👩‍👩‍👧‍👦…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranslationText::bounded(c.text, c.limit), c.expected);
  }
}

TEST(TranslationText, AMebibyteAnswerComesBackAtTheCap) {
  std::string huge;
  while (huge.size() < 1024 * 1024) huge += "committee ";
  const std::string cut = TranslationText::marked(TranslationText::cleanedAnswer(huge, "ועד הבית").text);
  // The source phrase has 8 characters, its space included.
  const std::size_t limit = TranslationText::limitFor(8);
  // One more than the limit allows for the ellipsis; the lower bound allows for dropping one
  // partly cut word.
  EXPECT_LE(characters(cut), limit + 1);
  EXPECT_GT(characters(cut), limit - 12);
  // Twelve bytes: nine for "committee" and three for the ellipsis in UTF-8.
  EXPECT_EQ(cut.substr(cut.size() - 12), "committee…");

  // One endless word: cut at the limit.
  const std::string word(1024 * 1024, 'x');
  EXPECT_EQ(TranslationText::bounded(word, 2000), std::string(2000, 'x') + "…");
}

TEST(TranslationText, DirectionControlsAreRemovedAndNothingElse) {
  const char* controls[] = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                            "\u2066", "\u2067", "\u2068", "\u2069"};
  for (const char* control : controls) {
    SCOPED_TRACE(testing::PrintToString(std::string(control)));
    // Each control stands in the text twice, so removing only the first would fail.
    EXPECT_EQ(TranslationText::withoutDirectionControls(std::string("pay ") + control + "150" + control + " now"),
              "pay 150 now");
  }
  // Neighbours in the same block and other marks stay, and so does Hebrew.
  const std::string kept = "a\u2029b\u2030c\u2065d\u206Ae\u200Ff\u2014g ועד הבית";
  // U+2029, U+2065 and U+206A lie directly beside the removed ranges and would expose a bound that
  // is off by one.
  EXPECT_EQ(TranslationText::withoutDirectionControls(kept), kept);
  const TranslationText::Cut clean = TranslationText::cleanedAnswer("\u202Eevil\u202C text", "שלום");
  EXPECT_EQ(clean.text, "evil text");
  // Removing controls does not count as cutting; the flag is about length.
  EXPECT_FALSE(clean.cut);
}

}  // namespace
