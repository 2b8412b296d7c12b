#include <gtest/gtest.h>

#include <string>

#include "core/AsWritten.h"
#include "core/tests/AsWrittenCases.h"

namespace {

using namespace aswritten_testing;

// An astral scalar: two UTF-16 code units, one character.
const std::string kFace = "\xF0\x9F\x98\x80";

TEST(AsWrittenTimes, PutsTheHebrewsClockTimeBack) {
  const Case cases[] = {
      {"12-hour rendering of a 24-hour time", en, "הפגישה ב-14:30", "The meeting at 2:30 PM",
       "The meeting at 14:30"},
      {"leading zero restored", ru, "בשעה 09:05", "в 9:05", "в 09:05"},
      {"a marker pairs without minutes", en, "עד 17:00", "until 5 PM", "until 17:00"},
      {"a bare number is no time", en, "בשעה 17:00", "at 5", "at 5"},
      {"minutes must agree", en, "בשעה 14:30", "at 2:31 PM", "at 2:31 PM"},
      {"no partner and a 12-hour time stays", en, "שלום", "at 2 PM", "at 2 PM"},
      {"marker on a 24-hour time goes", en, "שלום", "at 14:30 PM", "at 14:30"},
      {"marker on hour 0 goes", en, "שלום", "at 0:15 AM", "at 0:15"},
      {"without a colon the source has no times", en, "בשעה 1430", "at 2:30 PM", "at 2:30 PM"},
      {"each Hebrew time serves once, in order", en, "10:00 ו-10:00", "10:00 and 10 AM",
       "10:00 and 10:00"},
      {"pairs by the 12-hour clock", en, "10:00 ו-22:00", "10 AM and 10:00 PM",
       "10:00 and 22:00"},
      {"24:00 pairs with midnight", en, "עד 24:00", "until 12:00 AM", "until 24:00"},
      {"out-of-range Hebrew times are skipped", en, "בשעה 10:60 או 25:00", "at 10:60 or 1:00 AM",
       "at 10:60 or 1:00 AM"},
      {"Hebrew times in other digits do not read", en, "בשעה \u0661\u0664:\u0663\u0660",
       "at 2:30 PM", "at 2:30 PM"},
      {"translation times in other digits do not read", en, "בשעה 14:30",
       "at \u0662:\u0663\u0660 PM", "at \u0662:\u0663\u0660 PM"},
      {"an astral character before the times", en, kFace + " 9:30 בבוקר ו-14:30",
       kFace + " at 9:30 AM and 2:30 PM", kFace + " at 9:30 in the morning and 14:30"},
  };
  expectCases(AsWritten::keepTimes, cases);
}

TEST(AsWrittenTimes, KeepsTheMarkersDotOnlyWhereItEndsTheSentence) {
  const Case cases[] = {
      {"end of the text", en, "14:30 בצהריים", "Come at 2:30 PM.",
       "Come at 14:30 in the afternoon."},
      {"mid-sentence", en, "14:30 בצהריים", "at 2:30 p.m. on Monday",
       "at 14:30 in the afternoon on Monday"},
      {"before an uppercase letter", en, "14:30", "at 2:30 p.m.  Then", "at 14:30.  Then"},
      {"before an accented uppercase letter", en, "14:30", "at 2:30 p.m. Éric",
       "at 14:30. Éric"},
      {"before a line break", en, "14:30", "at 2:30 p.m.\r\nNext", "at 14:30.\r\nNext"},
      {"before trailing spaces", en, "14:30", "at 2:30 p.m. \u00A0", "at 14:30. \u00A0"},
      {"before a comma", en, "14:30", "at 2:30 p.m., then", "at 14:30, then"},
      {"before a lowercase word", en, "14:30", "at 2:30 p.m. then", "at 14:30 then"},
      {"a stripped marker keeps the dot too", en, "שלום", "at 14:30 P.M.", "at 14:30."},
      {"a marker without a dot adds none", en, "14:30", "at 2:30 PM", "at 14:30"},
  };
  expectCases(AsWritten::keepTimes, cases);
}

TEST(AsWrittenTimes, AddsThePartOfDayTheTranslationLost) {
  const Case cases[] = {
      {"English morning", en, "9:00 בבוקר", "at 9:00", "at 9:00 in the morning"},
      {"English before dawn", en, "4:00 לפנות בוקר", "at 4:00", "at 4:00 in the early morning"},
      {"English afternoon, long form", en, "16:00 אחרי הצהריים", "at 4 PM",
       "at 16:00 in the afternoon"},
      {"English afternoon, gershayim", en, "16:00 אחה\u05F4צ", "at 4 PM",
       "at 16:00 in the afternoon"},
      {"English afternoon, quotation mark", en, "16:00 אחה\"צ", "at 4 PM",
       "at 16:00 in the afternoon"},
      {"English midday at noon", en, "12:00 בצהרים", "at 12:00 PM", "at 12:00 noon"},
      {"English evening", en, "20:00 בערב", "at 8 PM", "at 20:00 in the evening"},
      {"English night", en, "23:00 בלילה", "at 11 PM", "at 23:00 at night"},
      {"a no-break space before the word", en, "9:00\u00A0בבוקר", "at 9:00",
       "at 9:00 in the morning"},
      {"Russian morning", ru, "09:00 בבוקר", "в 9:00", "в 09:00 утра"},
      {"Russian midday", ru, "12:00 בצהריים", "в 12:00", "в 12:00 дня"},
      {"Russian evening", ru, "19:00 בערב", "в 7:00", "в 19:00 вечера"},
      {"Russian night", ru, "02:00 בלילה", "в 2:00", "в 02:00 ночи"},
      {"French midday at noon", fr, "12:00 בצהריים", "à 12:00", "à 12:00 midi"},
      {"French midday after noon", fr, "13:00 בצהריים", "à 13:00",
       "à 13:00 de l\u2019après-midi"},
      {"French evening", fr, "20:00 בערב", "à 20:00", "à 20:00 du soir"},
      {"French early night hour", fr, "9:00 בלילה", "à 9:00", "à 9:00 du matin"},
      {"French late night hour", fr, "22:00 בלילה", "à 22:00", "à 22:00 du soir"},
  };
  expectCases(AsWritten::keepTimes, cases);
}

TEST(AsWrittenTimes, AddsNothingWhenThePartOfDayIsNamedOrNotSeparate) {
  const Case cases[] = {
      {"noon is named", en, "12:00 בצהריים", "at noon, 12:00", "at noon, 12:00"},
      {"named with a capital", en, "9:00 בבוקר", "Morning meeting at 9:00",
       "Morning meeting at 9:00"},
      {"named anywhere in the translation", en, "9:00 בבוקר", "at 9 AM, every morning",
       "at 9:00, every morning"},
      {"Russian stem", ru, "09:00 בבוקר", "в 9:00 утра", "в 09:00 утра"},
      {"Russian stem in capitals", ru, "09:00 בבוקר", "УТРОМ в 9:00", "УТРОМ в 09:00"},
      {"French night named by its morning", fr, "2:00 בלילה", "à 2:00 du matin",
       "à 2:00 du matin"},
      {"word glued to another letter", en, "9:00 בבוקרים", "at 9:00", "at 9:00"},
      {"word without a space after the time", en, "9:00בבוקר", "at 9:00", "at 9:00"},
      {"a tab is not a space here", en, "9:00\tבבוקר", "at 9:00", "at 9:00"},
      {"a word followed by punctuation counts", en, "9:00 בבוקר.", "at 9:00",
       "at 9:00 in the morning"},
  };
  expectCases(AsWritten::keepTimes, cases);
}

TEST(AsWrittenTimes, FindsThePartOfDayByCharactersAfterTheMatch) {
  // Points make a character of several code units; a combining mark on the
  // last digit makes the match end inside a character, which then counts as
  // passed, so the word after the space still counts.
  const Case cases[] = {
      {"combining mark on the last digit", en, "14:30\u0301 בבוקר", "at 2:30",
       "at 14:30 in the morning"},
      {"pointed Hebrew before the time", en, "פְּגִישָׁה 9:00 בבוקר", "meeting at 9:00",
       "meeting at 9:00 in the morning"},
  };
  expectCases(AsWritten::keepTimes, cases);
}

TEST(AsWrittenTimes, ReadsFrenchHourWritings) {
  const Case cases[] = {
      {"hours and minutes", fr, "בשעה 14:30", "à 14 h 30", "à 14:30"},
      {"glued hours", fr, "בשעה 14:00", "à 14h", "à 14:00"},
      {"narrow no-break spaces", fr, "בשעה 9:15", "à 9\u202Fh\u202F15", "à 9:15"},
      {"durations count as times too", fr, "בשעה 14:00", "pendant 2 heures",
       "pendant 14:00"},
      {"a letter after the hour is no time", fr, "בשעה 14:00", "14 hommes", "14 hommes"},
      {"an overlapping French match is ignored", fr, "9:10 ו-22:30", "9 h 10:30 PM",
       "9 h 22:30"},
      {"French writings only in French", en, "בשעה 14:30", "at 14 h 30", "at 14 h 30"},
      {"times pair in order of position, French ones included", fr, "בשעה 14:00",
       "2 h puis 2:00 PM", "14:00 puis 2:00 PM"},
  };
  expectCases(AsWritten::keepTimes, cases);
}

TEST(AsWrittenTimes, TextWithoutTimesComesBackUnchanged) {
  const std::string text = "Nothing to see here, 5 cats and 2024.\n" + kFace;
  for (TargetLanguage language : TargetLanguage::allCases()) {
    SCOPED_TRACE(std::string(language.rawValue()));
    EXPECT_EQ(AsWritten::keepTimes(text, "בשעה 14:30", language), text);
    EXPECT_EQ(AsWritten::keepTimes("", "בשעה 14:30", language), "");
  }
}

}  // namespace
