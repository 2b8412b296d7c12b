#include "core/HebrewText.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <random>
#include <string>

#include "unicode/Characters.h"
#include "unicode/Text.h"

// Random texts made of the pieces the weekday rewrite looks at. The rewrite
// must never read outside the text (the sanitizer build and the checked
// character access catch that), must leave text without a trigger exactly as
// it was, and never adds or removes a line break.
namespace {

constexpr std::array<const char*, 58> kPieces{
    // weekday letters and other letters
    "א", "ב", "ג", "ד", "ה", "ו", "ש", "י", "ם", "מ", "ע", "כ", "ל", "ת",
    // words the rules look for
    "יום", "ימים", "ימי", "עד", "כל", "בניסן", "אב", "כיתה", "שעות", "בין השעות", "מ",
    // marks: geresh forms, gershayim, dashes
    "\u05F3", "'", "\u2019", "\u2018", "`", "\u00B4", "\u05F4", "\"",
    "-", "\u2013", "\u2014", "\u05BE", "\u2010", "\u2011",
    // blanks and line breaks
    " ", " ", "\u00A0", "\t", "\n", "\r\n", "\r", "\u2028",
    // digits, times and punctuation
    "8", "0", "16", ":", "8:00", ".", ",", "\u060C", ")",
    // a point that joins the character before it, and an astral scalar
    "\u05B4", "\xF0\x9F\x91\x8D"};

std::size_t lineBreaks(const std::string& text) {
  const unicode::Characters characters = unicode::Characters::fromUtf8(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    count += unicode::isLineBreak(characters[i]) ? 1 : 0;
  }
  return count;
}

bool hasTrigger(const std::string& text) {
  return text.find("יום") != std::string::npos || text.find("ימי") != std::string::npos ||
         text.find(':') != std::string::npos;
}

// Builds texts shaped like the rules' input (day words, letters, marks,
// joiners, times, line breaks) with random pieces mixed in, so that both
// rules fire often and fail at every step.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : random_(seed) {}

  std::string make() {
    std::string text;
    for (int slot = chance(10); slot >= 0; --slot) {
      text += pick({"", "", "ב", "ו", "וב", "ה", "ל", "מ", "כל ", "שעות: ", "כיתה "});
      text += pick({"", "יום", "ימים", "ימי"});
      text += pick({"", " ", "\u00A0", "  "});
      dayLetter(text);
      text += pick({"", "-", "\u2013", " עד ", " עד יום ", ", ", " ו", " ו-", "\u060C "});
      dayLetter(text);
      text += pick({"", " ", ": ", " - ", " בין השעות ", " מ"});
      text += pick({"", "8:00", "16:30", "8", "8:0", "בניסן", "."});
      text += pick({"", " ", "\n", "\r\n", "\u2028"});
      for (int n = chance(3); n > 0; --n) text += kPieces[index(kPieces.size())];
    }
    return text;
  }

 private:
  void dayLetter(std::string& text) {
    text += pick({"", "א", "ב", "ג", "ד", "ה", "ו", "ש", "י"});
    text += pick({"", "", "'", "\u05F3", "\u2019", "''", "\u05B4", "ת"});
  }

  const char* pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + index(choices.size()));
  }
  std::size_t index(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  int chance(int most) { return std::uniform_int_distribution<int>(0, most)(random_); }

  std::mt19937 random_;
};

TEST(HebrewDayNamesRandom, StaysInsideTheTextAndKeepsItsLines) {
  TextMaker maker(20240611);  // fixed: every run sees the same texts
  int rewritten = 0;
  int untriggered = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = maker.make();
    SCOPED_TRACE(text);
    const std::string result = HebrewText::expandingDayNames(text);
    if (!hasTrigger(text)) {
      ASSERT_EQ(result, text);
      ++untriggered;
    }
    ASSERT_EQ(lineBreaks(result), lineBreaks(text));
    ASSERT_EQ(unicode::toUtf8(unicode::toUtf16(result)), result);  // well-formed UTF-8
    rewritten += result != text ? 1 : 0;
  }
  // The texts must really exercise both the rules and the early exit.
  EXPECT_GT(rewritten, 2000);
  EXPECT_GT(untriggered, 100);
}

}  // namespace
