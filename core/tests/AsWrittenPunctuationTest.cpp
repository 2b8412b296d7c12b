#include <gtest/gtest.h>

#include <string>

#include "core/AsWritten.h"

namespace {

struct Case {
  const char* name;
  std::string source;
  std::string translation;
  std::string expected;
};

void expectCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(AsWritten::keepPunctuation(c->translation, c->source), c->expected);
  }
}

TEST(AsWrittenPunctuation, DropsMarksTheHebrewDoesNotUse) {
  const Case cases[] = {
      {"no marks in the source", "ברוכים הבאים", "Welcome!", "Welcome"},
      {"the source's own full stop stays", "שלום לכולם.", "Hello everyone.", "Hello everyone."},
      {"a used comma stays, the unused stop goes", "שלום, עולם", "Hello, world.",
       "Hello, world"},
      {"an unused mark inside the line goes", "שלום עולם", "Hello; world", "Hello world"},
      {"a question mark the source uses stays", "מה שלומך?", "How are you?", "How are you?"},
      {"French space before an unused mark goes with it", "שלום", "Bonjour !", "Bonjour"},
      {"no double space is left", "כן לא", "Oui : non", "Oui non"},
      {"narrow no-break space before a mark", "כן לא", "Oui\u202F: non", "Oui non"},
      {"a space not followed by a space stays", "כן לא", "Oui :non", "Oui non"},
      {"the ellipsis character counts as a run of dots", "רגע…", "Wait...", "Wait..."},
      {"a run of dots in the source", "רגע...", "Wait...", "Wait..."},
      {"a run in the source keeps the ellipsis character", "רגע...", "Wait…", "Wait…"},
      {"a run goes when the source has none", "רגע", "Wait...", "Wait"},
      {"a single dot in the source does not keep a run", "רגע. טוב", "Wait... good",
       "Wait good"},
      {"an astral character before a mark", "יופי", "Nice \xF0\x9F\x91\x8D!",
       "Nice \xF0\x9F\x91\x8D"},
      {"empty translation", "שלום.", "", ""},
      {"empty source", "", "Hello, world.", "Hello world"},
  };
  expectCases(std::begin(cases), std::end(cases));
}

TEST(AsWrittenPunctuation, KeepsMarksOfNumbersAbbreviationsAndClockMarkers) {
  const Case cases[] = {
      {"decimal point, thousands comma and clock colon", "מחיר",
       "It costs 3.5 or 1,200 at 14:30", "It costs 3.5 or 1,200 at 14:30"},
      {"digits of other scripts", "מחיר", "\u0663,\u0665 x", "\u0663,\u0665 x"},
      {"inner dot of an abbreviation stays, final one goes", "למשל זה", "e.g. this",
       "e.g this"},
      {"an address", "האתר", "see www.example.com now", "see www.example.com now"},
      {"p.m. at the end of a line keeps both dots", "בשעה 5", "At 5 p.m.", "At 5 p.m."},
      {"p.m. keeps its dots before a dropped mark", "בשעה 5", "At 5 p.m.!", "At 5 p.m."},
      {"upper-case A.M.", "בשעה 5", "At 5 A.M.", "At 5 A.M."},
      {"a mark at the very start is never exempt", "שלום", ".5 is half", "5 is half"},
      {"a number at the end of the line", "בשעה 5", "Version 3.", "Version 3"},
  };
  expectCases(std::begin(cases), std::end(cases));
}

TEST(AsWrittenPunctuation, SourceMarksInsideNumbersDoNotCount) {
  // The source's own marks count only where they belong to its sentences.
  const Case cases[] = {
      {"a decimal point", "מחיר 3.5 שקל", "Price 3.5 shekels.", "Price 3.5 shekels"},
      {"a clock colon", "בשעה 14:30", "At 14:30: come", "At 14:30 come"},
      {"a p.m. marker", "בשעה 5 p.m. לבוא", "At 5 p.m. Come. Now", "At 5 p.m. Come Now"},
      {"an ASCII address", "ראו www.x.com עכשיו", "See www.x.com. Now", "See www.x.com Now"},
  };
  expectCases(std::begin(cases), std::end(cases));
}

TEST(AsWrittenPunctuation, FinalMarksFollowTheHebrewLineEnd) {
  const Case cases[] = {
      {"a line whose Hebrew ends bare loses its final mark", "ראשון.\nשני", "First.\nSecond.",
       "First.\nSecond"},
      {"three lines paired line by line", "א.\nב\nג.", "A.\nB.\nC.", "A.\nB\nC."},
      {"unequal counts pair only the last lines", "א\nב.\nג", "A.\nB.", "A.\nB"},
      {"empty lines take no part and stay in place", "א.\nב", "A.\n\nB.", "A.\n\nB"},
      {"blank source lines are passed over", "א.\n \t\n\r\nב", "A.\nB.", "A.\nB"},
      {"source lines broken by other line breaks", "א.\u2028ב", "A.\nB.", "A.\nB"},
      {"CR LF in the translation does not split it", "א.\nב", "A.\r\nB.", "A.\r\nB"},
      {"a trailing direction mark is passed over", "שלום.\u200F", "Hello.", "Hello."},
      {"trailing spaces after the source's mark", "שלום. \t", "Hello.", "Hello."},
      {"several final marks and spaces go", "שלום, מה? טוב", "Good, what? , ", "Good, what"},
      {"all marks go and spaces with them", "שלום, מה", "Hello, what? ,", "Hello, what"},
      {"no pairs when the translation is blank", "שלום", " \n ", " \n "},
  };
  expectCases(std::begin(cases), std::end(cases));
}

TEST(AsWrittenPunctuation, TextWithoutMarksComesBackUnchanged) {
  const std::string text = "Hello world\n\nsecond line \xF0\x9F\x91\x8D";
  EXPECT_EQ(AsWritten::keepPunctuation(text, "שלום עולם\nשורה"), text);
  // Malformed UTF-8 that no rule touches passes through as it came.
  const std::string odd = "Hello \xFF world";
  EXPECT_EQ(AsWritten::keepPunctuation(odd, "שלום"), odd);
}

}  // namespace
