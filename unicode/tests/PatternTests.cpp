/*
 * Checks unicode::Pattern on short fixed texts: the ranges it reports, searching from an offset,
 * anchors, replacement templates, escaping, the work limit, fatal errors and use from several
 * threads. Expected ranges are written as start and length, not start and end, and count UTF-16
 * units. The death tests tie the two fatal cases, a bad pattern and a bad template, to the
 * messages they print.
 */
#include "unicode/Pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "unicode/Text.h"

namespace {

using unicode::Match;
using unicode::Pattern;
using unicode::Range;

TEST(Pattern, RangesCountUtf16CodeUnits) {
  static const Pattern time(uR"((\d{1,2}):(\d{2})(?:\s?([AaPp][Mm]))?)");
  // The astral scalar before the time takes two code units.
  const std::u16string text = unicode::toUtf16("\xF0\x9F\x91\x8D at 9:05 and 14:30pm");
  const std::vector<Match> all = time.allMatches(text);
  ASSERT_EQ(all.size(), 2u);
  // The emoji fills units 0 and 1 and " at " units 2 to 5, so the time starts at 6 and is four
  // units long.
  EXPECT_EQ(all[0].range(), (Range{6, 4}));
  EXPECT_EQ(all[0].group(1), (Range{6, 1}));
  EXPECT_EQ(all[0].group(3), std::nullopt);  // no marker
  EXPECT_EQ(all[0].group(9), std::nullopt);  // no such group
  EXPECT_EQ(unicode::slice(text, *all[1].group(3)), u"pm");
}

TEST(Pattern, SearchFromAnOffsetStillSeesWhatComesBefore) {
  static const Pattern number(uR"((?<![\d.])\d+)");
  // The 5 at unit 3 follows a dot, so the look-behind rejects it and the 7 at unit 5 is found. A
  // search that saw only the text from unit 3 on would report the 5.
  EXPECT_EQ(number.firstMatch(u"12.5 7", 3)->range(), (Range{5, 1}));
  // The text has 6 units; a start beyond them finds nothing and is not an error.
  EXPECT_EQ(number.firstMatch(u"12.5 7", 7), std::nullopt);
  EXPECT_EQ(number.firstMatch(u"12.5 7", 99), std::nullopt);
  // A narrower view is searched as if it were the whole text.
  static const Pattern start(uR"(^\d)");
  const std::u16string_view text = u"x5";
  EXPECT_FALSE(start.isFound(text));
  EXPECT_TRUE(start.isFound(text.substr(1)));
}

TEST(Pattern, DollarIsTheEndOfTheWholeText) {
  static const Pattern trailing(uR"(, \d$)");
  EXPECT_TRUE(trailing.isFound(u"a, 1\nb, 2"));
  EXPECT_EQ(trailing.firstMatch(u"a, 1\nb, 2")->range(), (Range{6, 3}));
  // The ", 1" stands before a line feed inside the text, and "$" does not match there.
  EXPECT_FALSE(trailing.isFound(u"a, 1\nb"));
}

TEST(Pattern, CaseInsensitiveWhenAsked) {
  const Pattern exact(u"mars");
  const Pattern anyCase(u"mars", {.caseInsensitive = true});
  EXPECT_FALSE(exact.isFound(u"MARS"));
  EXPECT_TRUE(anyCase.isFound(u"MARS"));
}

TEST(Pattern, ReplacesEveryMatchWithATemplate) {
  static const Pattern shekel(uR"((\d)([  ]?)ש״ח)");
  // Group 2 holds the space, or an empty match when there is none, so "$2" keeps the spacing of
  // each amount as it was.
  EXPECT_EQ(shekel.replacingAll(u"5 ש״ח ו-7ש״ח", u"$1$2₪"), u"5 ₪ ו-7₪");
  EXPECT_EQ(shekel.replacingAll(u"אין", u"$1"), u"אין");
  EXPECT_EQ(shekel.replacingAll(u"", u"$1"), u"");
}

TEST(Pattern, EscapedTextMatchesItselfLiterally) {
  const std::u16string literals[] = {u"a.b*c", u"(x)[y]{z}", u"\\E\\Q$^|?+", u"août",
                                     u"février", u"о.з.", unicode::toUtf16("\xF0\x9F\x91\x8D")};
  for (const std::u16string& literal : literals) {
    SCOPED_TRACE(unicode::toUtf8(literal));
    const Pattern pattern(Pattern::escaped(literal));
    const std::u16string text = u"<" + literal + u">";
    ASSERT_TRUE(pattern.isFound(text));
    // Start 1 skips the "<", and the full length shows that the whole literal matched and not just
    // a part of it.
    EXPECT_EQ(pattern.firstMatch(text)->range(), (Range{1, literal.size()}));
    EXPECT_FALSE(pattern.isFound(u"<>"));
  }
  const Pattern folded(Pattern::escaped(u"février"), {.caseInsensitive = true});
  // Escaping must leave letters open to case folding, accented ones included.
  EXPECT_TRUE(folded.isFound(u"FÉVRIER"));
}

TEST(Pattern, EscapedReplacementIsInsertedAsItStands) {
  static const Pattern yod(u"י");
  // This pattern has no group 1, so an unescaped "$1" would be a bad template. The backslash and
  // the quote must come through too.
  EXPECT_EQ(yod.replacingAll(u"איב", Pattern::escapedReplacement(u"$1\\\"")), u"א$1\\\"ב");
}

TEST(Pattern, AWorkLimitEndsARunawaySearchButNotAnOrdinaryOne) {
  // The nested "+" lets a run of a's be divided in many ways, and all are tried when no b follows.
  const Pattern limited(u"(a+)+b", {.workPerUnit = 100});
  EXPECT_TRUE(limited.isFound(u"xaaab"));
  EXPECT_EQ(limited.replacingAll(u"aab-ab", u"!"), u"!-!");
  // Exponential backtracking without the limit; with it, no match is reported.
  const std::u16string runaway = std::u16string(40, u'a') + u"c";
  // Forty a's can be divided into runs in 2^39 ways. With 41 units the limit is 4100 steps plus
  // the fixed allowance, so the search gives up early.
  EXPECT_FALSE(limited.isFound(runaway));
  EXPECT_TRUE(limited.allMatches(runaway).empty());
  EXPECT_EQ(limited.replacingAll(runaway, u"!"), runaway);
}

TEST(PatternDeathTest, APatternThatDoesNotCompileStopsTheProcess) {
  // The expected text is itself a regular expression, hence the escaped parenthesis.
  EXPECT_DEATH(Pattern(u"(unclosed"), "pattern does not compile: \\(unclosed");
  static const Pattern any(u"x");
  // The pattern compiles but has no group 7, so the failure comes only when the template is
  // applied.
  EXPECT_DEATH((void)any.replacingAll(u"x", u"$7"), "bad replacement template");
}

TEST(Pattern, OnePatternServesSeveralThreads) {
  static const Pattern word(uR"(\p{L}+)");
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(4);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([t, &counts] {
      // The pattern is shared and only read, while each thread adds to its own counter.
      for (int i = 0; i < 200; ++i) counts[t] += word.allMatches(u"שלום עולם, hello").size();
    });
  }
  for (auto& thread : threads) thread.join();
  // Each text holds three runs of letters, two Hebrew and one Latin, so each thread counts 600.
  for (std::size_t count : counts) EXPECT_EQ(count, 200u * 3);
}

}  // namespace
