#include "core/Glossary.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::vector<std::string> transliterations(const std::vector<GlossaryTerm>& terms) {
  std::vector<std::string> out;
  for (const GlossaryTerm& t : terms) out.push_back(t.transliteration);
  return out;
}

struct FinderCase {
  const char* what;
  const char* text;
  std::size_t limit;
  std::vector<std::string> expected;  // English transliterations, in order
};

TEST(Glossary, FindsTermsInOrderOfFirstOccurrence) {
  const FinderCase cases[] = {
      {"a prefixed form inside a sentence", "נא לשלם את הארנונה עד יום שלישי", 3, {"arnona"}},
      {"gershayim", "תור בקופ״ח מחר", 3, {"kupat holim"}},
      {"right double quotation mark", "תור בקופ”ח מחר", 3, {"kupat holim"}},
      {"plain quotation mark", "תור בקופ\"ח מחר", 3, {"kupat holim"}},
      {"left double quotation mark is not the mark", "תור בקופ“ח מחר", 3, {}},
      {"two apostrophes are not the mark", "תור בקופ''ח מחר", 3, {}},
      {"ID card first", "צלם תעודת זהות ושלם ארנונה", 3, {"teudat zehut", "arnona"}},
      {"arnona first", "שלם ארנונה וצלם תעודת זהות", 3, {"arnona", "teudat zehut"}},
      {"a term used twice counts once", "ביטוח לאומי שילם, ושוב ביטוח לאומי", 3, {"Bituach Leumi"}},
      {"the later form of an entry sets no place", "ביטוח הלאומי ... ארנונה ... ביטוח לאומי", 3,
       {"Bituach Leumi", "arnona"}},
      {"limit keeps the first three", "מילואים, ארנונה, משכנתא וגם צהרון", 3,
       {"miluim", "arnona", "mashkanta"}},
      {"overlapping forms of two entries", "תלוש שכר דירה", 3, {"tlush sachar", "schar dira"}},
      {"limit zero", "ארנונה", 0, {}},
      {"ID with a dot", "מספר ת.ז של הילד", 3, {"teudat zehut"}},
      {"form with a number", "קיבלתי טופס 106 מהמעסיק", 3, {"tofes 106"}},
      {"Rav-Kav with a space", "טען את הרב קו", 3, {"Rav-Kav"}},
      {"Rav-Kav with a hyphen-minus", "טען את הרב-קו", 3, {"Rav-Kav"}},
      {"Rav-Kav with a maqaf", "טען את הרב\u05BEקו", 3, {}},
      {"VAT with gershayim", "המחיר כולל מע״מ", 3, {"ma'am"}},
      {"a mark on the last letter makes another character", "ארנונה\u05BC", 3, {}},
      {"no Hebrew", "Pay the arnona", 3, {}},
  };
  for (const FinderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(transliterations(Glossary::terms(c.text, TargetLanguage::english, c.limit)),
              c.expected);
  }
}

TEST(Glossary, TermsComeInTheTargetLanguage) {
  const char* text = "נא לשלם את הארנונה";
  EXPECT_EQ(Glossary::terms(text, TargetLanguage::english, 3),
            (std::vector<GlossaryTerm>{{"arnona", "municipal property tax"}}));
  EXPECT_EQ(Glossary::terms(text, TargetLanguage::russian, 3),
            (std::vector<GlossaryTerm>{{"арнона", "муниципальный налог на недвижимость"}}));
  EXPECT_EQ(Glossary::terms(text, TargetLanguage::french, 3),
            (std::vector<GlossaryTerm>{{"arnona", "taxe municipale d'habitation"}}));
}

TEST(Glossary, EveryEntryIsFoundByEachOfItsForms) {
  struct Entry {
    std::vector<const char*> forms;
    const char* english;
  };
  const Entry entries[] = {
      {{"ארנונה"}, "arnona"},
      {{"ביטוח לאומי", "ביטוח הלאומי"}, "Bituach Leumi"},
      {{"קופת חולים", "קופת החולים", "קופ\"ח"}, "kupat holim"},
      {{"ועד בית", "ועד הבית", "וועד בית", "וועד הבית"}, "vaad bayit"},
      {{"צהרון"}, "tzaharon"},
      {{"תלוש שכר", "תלוש השכר", "תלושי שכר", "תלוש משכורת"}, "tlush sachar"},
      {{"טופס 106"}, "tofes 106"},
      {{"משכנתא", "משכנתה"}, "mashkanta"},
      {{"תעודת זהות", "תעודת הזהות", "ת\"ז", "ת.ז"}, "teudat zehut"},
      {{"משרד הפנים"}, "Misrad HaPnim"},
      {{"מס הכנסה"}, "mas hachnasa"},
      {{"מע\"מ"}, "ma'am"},
      {{"הוראת קבע"}, "hora'at keva"},
      {{"סל קליטה", "סל הקליטה"}, "sal klita"},
      {{"תעודת עולה"}, "teudat oleh"},
      {{"מילואים"}, "miluim"},
      {{"דמי אבטלה"}, "dmei avtala"},
      {{"קצבת ילדים", "קצבת הילדים"}, "kitzvat yeladim"},
      {{"טיפת חלב"}, "tipat halav"},
      {{"רב-קו", "רב קו"}, "Rav-Kav"},
      {{"שכר דירה", "שכר הדירה"}, "schar dira"},
      {{"חוזה שכירות", "חוזה השכירות"}, "hozeh schirut"},
      {{"אישור תושב", "אישור תושבות"}, "ishur toshav"},
      {{"קרן השתלמות", "קרן ההשתלמות"}, "keren hishtalmut"},
  };
  for (const Entry& e : entries) {
    for (const char* form : e.forms) {
      SCOPED_TRACE(form);
      const auto found = transliterations(Glossary::terms(form, TargetLanguage::english, 3));
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.front(), e.english);
    }
  }
}

TEST(GlossaryTerm, EqualityHashAndIdentityFollowTheFields) {
  const GlossaryTerm a{"arnona", "municipal property tax"};
  const GlossaryTerm sameName{"arnona", "taxe municipale d'habitation"};
  EXPECT_EQ(a.id(), sameName.id());
  EXPECT_NE(a, sameName);
  std::unordered_set<GlossaryTerm> set{a, a, sameName};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
