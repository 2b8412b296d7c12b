/*
 * Checks how unicode::Characters splits UTF-16 text into extended grapheme clusters and maps
 * cluster indices to code unit offsets and back. Further tests cover searching by whole clusters,
 * counting clusters before an offset, stopping on a bad index, and splitting on several threads.
 * Indices count clusters while offsets count UTF-16 units, so the expected numbers differ wherever
 * a cluster is longer than one unit.
 */
#include "unicode/Characters.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "unicode/Text.h"

namespace {

using unicode::Characters;

// Collects the clusters as strings of their own, so that a whole split compares with an expected
// list in one step.
std::vector<std::u16string> pieces(const Characters& text) {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < text.size(); ++i) out.emplace_back(text[i]);
  return out;
}

TEST(Characters, SplitIntoExtendedGraphemeClusters) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"empty", u"", {}},
      {"pointed letters stay whole", u"שָׁל", {u"שָׁ", u"ל"}},
      {"CR LF is one character", u"a\r\nb", {u"a", u"\r\n", u"b"}},
      {"LF CR is two", u"\n\r", {u"\n", u"\r"}},
      {"astral scalar", unicode::toUtf16("x\xF0\x9F\x91\x8D"),
       {u"x", unicode::toUtf16("\xF0\x9F\x91\x8D")}},
      {"a mark after a space joins it", u" \u05B4x", {u" \u05B4", u"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Characters text(c.text);
    EXPECT_EQ(pieces(text), c.expected);
    // The offset one past the last cluster must be the text's length, which shows that no trailing
    // units were dropped. It also holds for the empty text, where both are 0.
    EXPECT_EQ(text.offset(text.size()), c.text.size());
  }
}

TEST(Characters, MapsBetweenIndicesAndUtf16Offsets) {
  Characters text(u"aשָׁ\r\nb");  // a | שָׁ (3 units) | CR LF | b
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text.offset(0), 0u);
  EXPECT_EQ(text.offset(1), 1u);
  EXPECT_EQ(text.offset(2), 4u);
  EXPECT_EQ(text.offset(3), 6u);
  EXPECT_EQ(text.offset(4), 7u);
  EXPECT_EQ(text.indexAt(2), 1u);  // inside the pointed letter
  EXPECT_EQ(text.indexAt(5), 2u);  // the LF of CR LF
  // The text's length and anything beyond it map to the cluster count, 4, not to the last
  // cluster's index, 3.
  EXPECT_EQ(text.indexAt(7), 4u);
  EXPECT_EQ(text.indexAt(99), 4u);
  EXPECT_TRUE(text.isBoundary(4));
  EXPECT_FALSE(text.isBoundary(5));
  // The end index is exclusive: clusters 1 and 2 cover units 1 to 5.
  EXPECT_EQ(text.slice(1, 3), u"שָׁ\r\n");
  EXPECT_EQ(unicode::toUtf8(Characters::fromUtf8("שָׁלוֹם").text()), "שָׁלוֹם");
}

TEST(Characters, SpellsAndFindsWholeCharactersOnly) {
  // By cluster, the first יום is 1 to 3, the pointed word 5 to 7 and the last word 9 to 11, which
  // makes 12 in all.
  Characters text(u"ביום יוםָ יום");
  // The result is the index just past the match: 1 plus three clusters.
  EXPECT_EQ(text.spells(1, u"יום"), std::optional<std::size_t>(4));
  EXPECT_EQ(text.spells(5, u"יום"), std::nullopt);  // its last letter carries a point
  EXPECT_EQ(text.spells(0, u"ביום יום"), std::nullopt);
  EXPECT_EQ(text.spells(text.size(), u""), std::optional<std::size_t>(text.size()));
  EXPECT_EQ(text.spells(text.size(), u"x"), std::nullopt);
  EXPECT_EQ(text.find(u"יום", 0, text.size()), std::optional<std::size_t>(1));
  // The pointed word at 5 is passed over, so the search goes on to 9.
  EXPECT_EQ(text.find(u"יום", 2, text.size()), std::optional<std::size_t>(9));
  EXPECT_EQ(text.find(u"יום", 2, 11), std::nullopt);  // the word must end inside the range
  EXPECT_EQ(text.find(u"ום", 0, text.size()), std::optional<std::size_t>(2));
}

TEST(Characters, CountBeforeAnOffsetIsTheCountOfThePrefixAlone) {
  const std::u16string samples[] = {
      u"aשָׁ\r\nb",
      u"14:30\u0301 x",
      unicode::toUtf16("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1\xF0\x9F\x87\xAB"),  // flags
      unicode::toUtf16("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB!"),  // ZWJ sequence
      u"",
  };
  for (const std::u16string& sample : samples) {
    SCOPED_TRACE(unicode::toUtf8(sample));
    const Characters text(sample);
    // Splitting the prefix alone gives the expected count. With the flags, a cut after two units
    // counts one cluster, after four still one, as the two indicators join, and after all six two.
    for (std::size_t offset = 0; offset <= sample.size(); ++offset) {
      EXPECT_EQ(text.countBefore(offset), Characters(sample.substr(0, offset)).size())
          << "offset " << offset;
    }
    EXPECT_EQ(text.countBefore(sample.size() + 5), text.size());
  }
  // A cut inside the pointed letter counts it; a cut on a boundary does not.
  const Characters pointed(u"aשָׁb");
  EXPECT_EQ(pointed.countBefore(1), 1u);
  EXPECT_EQ(pointed.countBefore(2), 2u);
  EXPECT_EQ(pointed.countBefore(4), 2u);
}

TEST(CharactersDeathTest, ReadingPastTheEndStopsTheProcess) {
  Characters text(u"ab");
  // The second argument is looked for in what the dying process prints to standard error. Index 2
  // is already too far for reading a cluster, while offset accepts the count itself and fails
  // first at 3.
  EXPECT_DEATH((void)text[2], "past the end");
  EXPECT_DEATH((void)text.slice(1, 3), "outside the text");
  EXPECT_DEATH((void)text.offset(3), "past the end");
}

TEST(Characters, SplitsOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> sizes(4);
  for (std::size_t t = 0; t < sizes.size(); ++t) {
    // Each thread writes only its own element and the vector is not resized meanwhile, so no lock
    // is needed.
    threads.emplace_back([t, &sizes] {
      std::size_t total = 0;
      for (int i = 0; i < 200; ++i) total += Characters(u"שָׁלוֹם\r\n").size();
      sizes[t] = total;
    });
  }
  for (auto& thread : threads) thread.join();
  // Five clusters: three letters with or without points before the final mem, the mem, and CR LF
  // as one.
  for (std::size_t size : sizes) EXPECT_EQ(size, 200u * 5);
}

}  // namespace
