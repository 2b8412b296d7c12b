#include "core/HebrewText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HebrewLetters, CountScalarsOfTheTwoBlocks) {
  struct Case {
    const char* text;
    std::size_t letters;
    bool hebrew;  // with the minimum of 2 every caller passes
  };
  const Case cases[] = {
      {"", 0, false},
      {"ש", 1, false},
      {"של", 2, true},
      {"שָׁלוֹם", 4, true},    // points are not letters
      {"צה״ל", 3, true},      // nor is gershayim
      {"מע־מ", 3, true},      // nor maqaf
      {"\uFB2A\uFB4B", 2, true},  // presentation forms are
      {"hello, world 42", 0, false},
      {"ok ש", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HebrewText::hebrewLetterCount(c.text), c.letters);
    EXPECT_EQ(HebrewText::hasHebrew(c.text, 2), c.hebrew);
  }
  EXPECT_TRUE(HebrewText::hasHebrew("ש", 1));
  EXPECT_TRUE(HebrewText::hasHebrew("", 0));
}

TEST(HebrewNormalized, CleansBlanksLinesAndDirectionControls) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"blanks and empty lines",
       "  שלום\u00A0\u00A0עולם \n\n\n\t שורה ", "שלום עולם\nשורה"},
      {"direction controls vanish anywhere",
       "\u200Fש\u2067ל\u200Eו\u061Cם\u202A \u202E\u2069עולם\u2066", "שלום עולם"},
      {"CR LF separates lines as LF does", "אחת\r\nשתיים\r\n\r\nשלוש", "אחת\nשתיים\nשלוש"},
      {"every line break splits", "א\rב\u2028ג\u2029ד\u0085ה\vו\fז", "א\nב\nג\nד\nה\nו\nז"},
      {"a line of blanks is dropped", "א\n \t\u00A0\nב", "א\nב"},
      {"other whitespace stays", "א\u2009ב\u2003ג", "א\u2009ב\u2003ג"},
      {"only blanks", " \t\n\u00A0 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HebrewText::normalized(c.text, 1200), c.expected);
  }
}

TEST(HebrewNormalized, CutsAtTheLastSpaceOrLineBreakWithinTheLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"אבג דהו זחט", 5, "אבג"},
      {"אבג דהו זחט", 4, "אבג"},       // the limit ends on the space
      {"אבג דהו זחט", 2, "אב"},        // no space within it: cut at the limit
      {"אבג דהו זחט", 9, "אבג דהו"},
      {"אבג דהו זחט", 11, "אבג דהו זחט"},
      {"אבג\nדהו זחט", 6, "אבג"},      // a line break counts as a place to cut
      {"אב\r\nגד", 3, "אב"},
      {"שָׁלוֹם עולם", 3, "שָׁלוֹ"},      // pointed letters are whole characters
      {"שָׁלוֹם עולם", 5, "שָׁלוֹם"},
      {"  אבג   דהו", 5, "אבג"},        // counted after cleaning
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
    EXPECT_EQ(HebrewText::normalized(c.text, c.limit), c.expected);
  }
}

TEST(HebrewClipped, AddsAnEllipsisOnlyWhenItCuts) {
  const std::string words = repeated("אבגד ", 31) + "אבגד";  // 159 characters
  const std::string exactly160 = words + "ה";
  EXPECT_EQ(HebrewText::clipped(exactly160, 160), exactly160);
  EXPECT_EQ(HebrewText::clipped("  " + exactly160 + "\n", 160), exactly160);
  EXPECT_EQ(HebrewText::clipped(words + " ה", 160), words + "…");
  // The limit falls inside the last word: cut back before it.
  EXPECT_EQ(HebrewText::clipped(words + "הו", 160), repeated("אבגד ", 30) + "אבגד…");
  // A single word longer than the limit is cut inside it, without splitting a point.
  EXPECT_EQ(HebrewText::clipped("שָׁלוֹם", 2), "שָׁל…");
  // The long side is the reading limit of 1200.
  const std::string longText = repeated("אבגד ", 300);
  EXPECT_EQ(HebrewText::clipped(longText, 2000), HebrewText::normalized(longText, 1200));
}

TEST(HebrewSameReading, CountsTheFirstTextsWordsFoundInTheSecond) {
  struct Case {
    const char* text;
    const char* other;
    bool same;
  };
  const Case cases[] = {
      {"שלום עולם", "רק שלום כאן", false},           // 1 of 2 is below 60 %
      {"שלום עולם", "עולם, ו-שלום!", true},
      {"אחת שתיים שלוש ארבע חמש", "אחת שתיים שלוש", true},  // 3 of 5 is enough
      {"אחת שתיים שלוש ארבע חמש", "אחת שתיים", false},
      {"שלום שלום עולם", "שלום", true},              // duplicates count: 2 of 3
      {"hello world", "hello world", false},        // no Hebrew words
      {"ש ל ו ם", "ש ל ו ם", false},                // one-letter runs are no words
      {"שָׁלוֹם", "לו", true},                        // points split it: only "לו" is a word
      {"שלום", "", false},
      {"שלוםabcעולם", "עולם שלום", true},            // Latin separates words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " | " + c.other);
    EXPECT_EQ(HebrewText::isSameReading(c.text, c.other), c.same);
  }
}

struct DayCase {
  const char* text;
  const char* expected;
};


TEST(HebrewDayNames, DayWordsBecomeFullNames) {
  const DayCase cases[] = {
      {"יום ג' בבוקר", "שלישי בבוקר"},
      {"ביום ה'", "בחמישי"},
      {"וביום ב'", "ובשני"},
      {"ויום ג'", "ושלישי"},
      {"יום ש'", "שבת"},
      {"יום\u00A0ג׳", "שלישי"},
      {"נפגשים ביום ד׳.", "נפגשים ברביעי."},
      {"כל יום ב'", "כל שני"},  // a marked letter is a weekday even after a count word
      {"ימים א'-ה'", "יום ראשון עד יום חמישי"},
      {"ימים א' עד ה'", "יום ראשון עד יום חמישי"},
      {"מיום א' עד יום ה'", "יום ראשון עד יום חמישי"},
      {"ימים א-ה", "יום ראשון עד יום חמישי"},
      {"בימים ב', ד' וה'", "בשני, ברביעי ובחמישי"},
      {"ימים ב' וה'", "שני וחמישי"},
      {"ימים ב' ו-ה'", "שני וחמישי"},
      {"ימים א', ג', ו'", "ראשון, שלישי ושישי"},
      {"ימי א'-ה' בין השעות 8:00", "יום ראשון עד יום חמישי בין השעות 8:00"},
      {"ביום ג' באדרת", "בשלישי באדרת"},  // not a month
  };
  for (const DayCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HebrewText::expandingDayNames(c.text), c.expected);
  }
}

TEST(HebrewDayNames, HourRangesBecomeFullNames) {
  const DayCase cases[] = {
      {"א'-ה' 8:00-16:00", "יום ראשון עד יום חמישי 8:00-16:00"},
      {"א-ה 8:00", "יום ראשון עד יום חמישי 8:00"},
      {"א'-ה' בשעות 8:00-16:00", "יום ראשון עד יום חמישי בשעות 8:00-16:00"},
      {"שעות פתיחה: ב'-ה' 8:00", "שעות פתיחה: יום שני עד יום חמישי 8:00"},
      {"• א'-ה': 8:00", "• יום ראשון עד יום חמישי: 8:00"},
      // A rewrite on this line or the one before makes a lone marked letter count.
      {"יום ב' 8:00-12:00\nג' 9:00-13:00", "שני 8:00-12:00\nשלישי 9:00-13:00"},
      {"יום ב' 8:00\r\nג' 9:00", "שני 8:00\r\nשלישי 9:00"},
      {"יום ב' 8:00\nשורה\nג' 9:00", "שני 8:00\nשורה\nג' 9:00"},
      {"ב', ד', ה' 10:00", "שני, רביעי וחמישי 10:00"},
  };
  for (const DayCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HebrewText::expandingDayNames(c.text), c.expected);
  }
}

TEST(HebrewDayNames, LeavesWhatIsNotAWeekday) {
  const char* unchanged[] = {
      "נפגש ב-10",           // no trigger
      "כל יום ב",            // count word
      "יום ב' בניסן",        // a month follows a single day
      "ביום ג' באדר",
      "היום ב'",             // "ה" may not stand before the singular day word
      "יום ש",               // a bare shin
      "יום ג'ירפה",          // a letter follows the mark
      "יום ג''",             // two marks
      "ימי ב",               // plural day word with a lone unmarked letter
      "יומיים ב'",           // not a day word
      "כיתה: א'-ה' 8:00",    // label stem
      "ב-ה 8:00",            // unmarked range starting with "ב"
      "כיתה א'-ה' 8:00",     // a letter stands right before the range
      "12 א'-ה' 8:00",       // a number stands right before it
      "משהו: ב'-ה' 8:00",    // context with letters and no word for hours
      "ג' 9:00",             // a lone letter needs a rewrite nearby
      "ב'-ה' 8",             // no time
      "",
      ":",
  };
  for (const char* text : unchanged) {
    SCOPED_TRACE(text);
    EXPECT_EQ(HebrewText::expandingDayNames(text), text);
  }
}

}  // namespace
