/*
 * Finds local Hebrew terms in a text and returns their explanations in one target language. A
 * constant table holds each term's written forms and explanations; on first use entries() turns it
 * into decomposed UTF-16 forms and ready GlossaryTerm values, and that list then stays unchanged.
 * Each call to terms() brings its text into the same shape, notes the first place where each entry
 * occurs, sorts the hits by that place and copies out as many as the limit allows. Text and forms
 * must go through the same decomposition, or equivalent spellings would no longer meet.
 */
#include "core/Glossary.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <optional>

#include "unicode/Characters.h"
#include "unicode/Text.h"

namespace {

struct RawTerm {
  const char* transliteration;
  const char* meaning;
};

// A row may list fewer than four forms; aggregate initialisation leaves the remaining places null.
// A fifth form would need a larger array.
struct RawEntry {
  std::array<const char*, 4> forms;  // unused places are null
  RawTerm english;
  RawTerm russian;
  RawTerm french;
};

// Forms are tried in order; an entry's place in the table breaks ties between
// terms found at the same position.
const RawEntry kEntries[] = {
    {{"ארנונה"},
     {"arnona", "municipal property tax"},
     {"арнона", "муниципальный налог на недвижимость"},
     {"arnona", "taxe municipale d'habitation"}},
    {{"ביטוח לאומי", "ביטוח הלאומי"},
     {"Bituach Leumi", "National Insurance (social security)"},
     {"Битуах Леуми", "национальное страхование (соцобеспечение)"},
     {"Bitouah Léoumi", "Assurance nationale (sécurité sociale)"}},
    {{"קופת חולים", "קופת החולים", "קופ\"ח"},
     {"kupat holim", "health fund (HMO)"},
     {"купат холим", "больничная касса"},
     {"koupat holim", "caisse d'assurance maladie"}},
    {{"ועד בית", "ועד הבית", "וועד בית", "וועד הבית"},
     {"vaad bayit", "the building's residents' committee"},
     {"ваад байт", "домовой комитет жильцов"},
     {"vaad bayit", "comité des résidents de l'immeuble"}},
    {{"צהרון"},
     {"tzaharon", "after-school program"},
     {"цаарон", "группа продлённого дня"},
     {"tsaharon", "garderie après l'école"}},
    {{"תלוש שכר", "תלוש השכר", "תלושי שכר", "תלוש משכורת"},
     {"tlush sachar", "payslip"},
     {"тлуш сахар", "расчётный лист по зарплате"},
     {"tlouch sakhar", "fiche de paie"}},
    {{"טופס 106"},
     {"tofes 106", "yearly salary and tax summary from an employer"},
     {"тофес 106", "годовая справка работодателя о зарплате и налогах"},
     {"tofès 106", "récapitulatif annuel de salaire et d'impôts remis par l'employeur"}},
    {{"משכנתא", "משכנתה"},
     {"mashkanta", "mortgage"},
     {"машканта", "ипотека"},
     {"machkanta", "prêt immobilier"}},
    {{"תעודת זהות", "תעודת הזהות", "ת\"ז", "ת.ז"},
     {"teudat zehut", "national ID card or number"},
     {"теудат зеут", "удостоверение личности или его номер"},
     {"téoudat zéhout", "carte ou numéro d'identité"}},
    {{"משרד הפנים"},
     {"Misrad HaPnim", "Ministry of Interior (IDs, passports, visas)"},
     {"Мисрад а-Пним", "Министерство внутренних дел (удостоверения, паспорта, визы)"},
     {"Misrad Hapnim", "ministère de l'Intérieur (cartes d'identité, passeports, visas)"}},
    {{"מס הכנסה"},
     {"mas hachnasa", "income tax"},
     {"мас ахнаса", "подоходный налог"},
     {"mas hakhnassa", "impôt sur le revenu"}},
    {{"מע\"מ"},
     {"ma'am", "VAT"},
     {"маам", "НДС"},
     {"maam", "TVA"}},
    {{"הוראת קבע"},
     {"hora'at keva", "standing order (automatic bank payment)"},
     {"ораат кева", "постоянное платёжное поручение (автоплатёж со счёта)"},
     {"horaat kéva", "prélèvement automatique"}},
    {{"סל קליטה", "סל הקליטה"},
     {"sal klita", "financial aid package for new immigrants"},
     {"саль клита", "корзина абсорбции (денежная помощь новым репатриантам)"},
     {"sal klita", "panier d'intégration (aide financière aux nouveaux immigrants)"}},
    {{"תעודת עולה"},
     {"teudat oleh", "new immigrant certificate"},
     {"теудат оле", "удостоверение нового репатрианта"},
     {"téoudat olé", "certificat de nouvel immigrant"}},
    {{"מילואים"},
     {"miluim", "army reserve duty"},
     {"милуим", "резервистская служба в армии"},
     {"milouim", "service de réserve de l'armée"}},
    {{"דמי אבטלה"},
     {"dmei avtala", "unemployment benefit"},
     {"дмей автала", "пособие по безработице"},
     {"dmé avtala", "allocation chômage"}},
    {{"קצבת ילדים", "קצבת הילדים"},
     {"kitzvat yeladim", "child allowance"},
     {"кицват еладим", "пособие на детей"},
     {"kitsvat yéladim", "allocations familiales"}},
    {{"טיפת חלב"},
     {"tipat halav", "baby and child health clinic"},
     {"типат халав", "центр здоровья матери и ребёнка"},
     {"tipat halav", "centre de protection maternelle et infantile"}},
    {{"רב-קו", "רב קו"},
     {"Rav-Kav", "public transport smart card"},
     {"Рав-Кав", "смарт-карта для общественного транспорта"},
     {"Rav-Kav", "carte rechargeable de transport en commun"}},
    {{"שכר דירה", "שכר הדירה"},
     {"schar dira", "rent"},
     {"схар дира", "плата за аренду квартиры"},
     {"skhar dira", "loyer"}},
    {{"חוזה שכירות", "חוזה השכירות"},
     {"hozeh schirut", "rental lease"},
     {"хозе схирут", "договор аренды"},
     {"hozé skhirout", "contrat de location"}},
    {{"אישור תושב", "אישור תושבות"},
     {"ishur toshav", "proof of residency certificate"},
     {"ишур тошав", "справка о месте жительства"},
     {"ichour tochav", "attestation de résidence"}},
    {{"קרן השתלמות", "קרן ההשתלמות"},
     {"keren hishtalmut", "tax-advantaged savings fund through work"},
     {"керен иштальмут", "льготный накопительный фонд через работодателя"},
     {"kéren hichtalmout", "fonds d'épargne défiscalisé via l'employeur"}},
};

// Canonically equivalent texts have the same decomposed form, so searching
// decomposed text for decomposed forms matches every spelling of a form.
std::u16string decomposed(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) unicode::detail::stop("the NFD normaliser is unavailable");
  // This constructor borrows the characters instead of copying them, and false says that no
  // terminating null is promised. The view must stay valid until normalize has run, and its length
  // must fit in an int32_t.
  icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  icu::UnicodeString result = nfd->normalize(source, status);
  if (U_FAILURE(status)) unicode::detail::stop("NFD normalisation failed");
  // Copied out because the buffer belongs to result, which ends with this function.
  return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}

struct Entry {
  std::vector<std::u16string> forms;  // decomposed
  GlossaryTerm english;
  GlossaryTerm russian;
  GlossaryTerm french;

  const GlossaryTerm& term(TargetLanguage language) const {
    switch (language.value()) {
      case TargetLanguage::Case::english: return english;
      case TargetLanguage::Case::russian: return russian;
      case TargetLanguage::Case::french: return french;
    }
    // Reached only if the value is none of the three cases. A new target language needs its own
    // case above, a field here and a column in the table; without the case it would get the
    // English term.
    return english;
  }
};

// The first call builds the list, and the language makes other threads wait for that one
// initialisation. Nothing changes it later, so pointers to its entries, such as those terms()
// collects, stay valid.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> built = [] {
    std::vector<Entry> out;
    for (const RawEntry& raw : kEntries) {
      Entry entry;
      // Null marks an unused place and is skipped, as there is no text behind it to convert.
      for (const char* form : raw.forms)
        if (form) entry.forms.push_back(decomposed(unicode::toUtf16(form)));
      entry.english = {raw.english.transliteration, raw.english.meaning};
      entry.russian = {raw.russian.transliteration, raw.russian.meaning};
      entry.french = {raw.french.transliteration, raw.french.meaning};
      out.push_back(std::move(entry));
    }
    return out;
  }();
  return built;
}

}  // namespace

// Mixes both fields because operator== compares both: equal terms get equal hashes, while two
// terms that share a transliteration but differ in meaning are different keys.
std::size_t std::hash<GlossaryTerm>::operator()(const GlossaryTerm& term) const noexcept {
  std::size_t seed = std::hash<std::string>{}(term.transliteration);
  seed ^= std::hash<std::string>{}(term.meaning) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

namespace Glossary {

std::vector<GlossaryTerm> terms(std::string_view text, TargetLanguage language,
                                std::size_t limit) {
  if (limit == 0) return {};
  // Abbreviations such as "קופ״ח" are typed with a gershayim, a plain
  // quotation mark or a right double quotation mark; the table writes the plain one.
  std::u16string unified = unicode::toUtf16(text);
  // Done as a separate step because these marks are not canonically equivalent to the plain one,
  // so decomposition would leave them as they are. Here ת״ז becomes ת"ז and meets the table's
  // form.
  std::replace(unified.begin(), unified.end(), u'\u05F4', u'"');
  std::replace(unified.begin(), unified.end(), u'\u201D', u'"');
  // Positions found from here on count characters of this decomposed text, not of the caller's;
  // they serve only to order the hits.
  const unicode::Characters characters(decomposed(unified));

  struct Found {
    std::size_t position;
    const Entry* entry;
  };
  std::vector<Found> found;
  for (const Entry& entry : entries()) {
    // Every form is tried, since the first in the table need not come first in the text. In "ועד
    // הבית או ועד בית" the form ועד בית is found at 12 and ועד הבית at 0, so the entry is placed
    // at 0. An entry is listed once however often it occurs.
    std::optional<std::size_t> earliest;
    for (const std::u16string& form : entry.forms) {
      auto at = characters.find(form, 0, characters.size());
      if (at && (!earliest || *at < *earliest)) earliest = at;
    }
    if (earliest) found.push_back({*earliest, &entry});
  }
  // found was filled in table order, and a stable sort keeps that order for equal positions;
  // std::sort would leave it open.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.position < b.position; });

  std::vector<GlossaryTerm> result;
  for (const Found& f : found) {
    // The limit is applied after sorting, so the terms dropped are those that occur latest in the
    // text, whatever their place in the table.
    if (result.size() == limit) break;
    result.push_back(f.entry->term(language));
  }
  return result;
}

}  // namespace Glossary
