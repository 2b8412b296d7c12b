/*
 * Cleans and shortens text, counts and compares its Hebrew, and writes abbreviated weekday letters
 * out as full day names. normalized() and clipped() both run cleaned() and then cut(), which
 * counts characters rather than bytes. expandingDayNames() makes one left-to-right pass with a
 * DayNameRewriter: at each character it tries the day-word rule, then the hour-range rule, and
 * both read their letters through readDayList(). A rule either returns the replacement and the
 * index to go on from, or nothing, and then the character is copied as it stands. The tables are
 * constants and the functions keep no state between calls.
 */
#include "core/HebrewText.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "unicode/Characters.h"
#include "unicode/Text.h"

namespace HebrewText {
namespace {

using unicode::Characters;
using Text = std::u16string_view;

// Covers the basic letters and the Hebrew presentation forms. Vowel points in U+05B0 to U+05C7 lie
// outside both ranges, so they are not counted, and in hebrewWords() a point ends the run.
bool isHebrewLetter(char32_t c) {
  return (c >= 0x05D0 && c <= 0x05EA) || (c >= 0xFB1D && c <= 0xFB4F);
}

// --- Cleaning -------------------------------------------------------------------

bool isDirectionControl(char32_t c) {
  // The zero-width joiner U+200D is not in the set and stays in the text; joined emoji depend on
  // it.
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Line breaks are left out on purpose of the set: skipBlanks() therefore stops at the end of a
// line, and no day list or clock time is read across one by skipping blanks.
bool isBlank(Text character) {
  return character == u" " || character == u"\u00A0" || character == u"\t";
}

// Direction controls dropped, each line's blanks collapsed to single spaces,
// empty lines dropped, lines joined with line feeds.
std::u16string cleaned(std::string_view text) {
  std::u16string kept = unicode::toUtf16(text);
  // The controls all lie in the BMP outside the surrogates: one unit each.
  std::erase_if(kept, [](char16_t unit) { return isDirectionControl(unit); });
  const Characters characters(std::move(kept));
  std::u16string out;
  std::u16string line;
  // A blank is only remembered and gets written before the next visible character. Blanks at the
  // end of a line thus vanish, and those at its start are not even remembered: "  א \t ב  "
  // becomes "א ב".
  bool pendingSpace = false;
  auto endLine = [&] {
    if (!line.empty()) {
      if (!out.empty()) out += u'\n';
      out += line;
    }
    line.clear();
    pendingSpace = false;
  };
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const Text character = characters[i];
    if (unicode::isLineBreak(character)) {
      endLine();
    } else if (isBlank(character)) {
      pendingSpace = !line.empty();
    } else {
      if (pendingSpace) line += u' ';
      pendingSpace = false;
      line += character;
    }
  }
  endLine();
  return out;
}

// A cleaned text cut to at most `limit` characters, at the last space or line
// break inside the limit when there is one.
std::u16string cut(std::u16string text, std::size_t limit) {
  const Characters characters(std::move(text));
  if (characters.size() <= limit) return characters.text();
  // Looks back from the last character inside the limit. For "שלום עולם" and a limit of 7, the
  // space at index 4 is met at k = 5 and "שלום" is returned, without the space. The character just
  // past the limit is not looked at, so a word that ends exactly at the limit is dropped too when
  // a space stands before it.
  for (std::size_t k = limit; k > 0; --k) {
    const Text character = characters[k - 1];
    if (character == u" " || unicode::isLineBreak(character)) {
      return std::u16string(characters.slice(0, k - 1));
    }
  }
  return std::u16string(characters.slice(0, limit));
}

// --- Words ------------------------------------------------------------------------

// Runs of two or more Hebrew letters.
std::vector<std::u32string> hebrewWords(std::string_view text) {
  std::vector<std::u32string> words;
  std::u32string run;
  auto endRun = [&] {
    if (run.size() >= 2) words.push_back(run);
    run.clear();
  };
  for (char32_t c : unicode::scalars(text)) {
    if (isHebrewLetter(c)) {
      run += c;
    } else {
      endRun();
    }
  }
  endRun();
  return words;
}

// --- Weekday tables -----------------------------------------------------------------

struct WeekdayName {
  Text letter;
  Text name;
};

constexpr std::array<WeekdayName, 7> weekdayNames{{
    {u"א", u"ראשון"},
    {u"ב", u"שני"},
    {u"ג", u"שלישי"},
    {u"ד", u"רביעי"},
    {u"ה", u"חמישי"},
    {u"ו", u"שישי"},
    {u"ש", u"שבת"},
}};

constexpr std::array<Text, 6> gereshMarks{u"\u05F3", u"'", u"\u2019", u"\u2018", u"`", u"\u00B4"};
constexpr std::array<Text, 6> dashMarks{u"-", u"\u2013", u"\u2014", u"\u05BE", u"\u2010", u"\u2011"};
constexpr std::array<Text, 7> prefixLetters{u"ו", u"ב", u"ל", u"מ", u"ש", u"ה", u"כ"};
// Lacks ה and כ, which prefixLetters has: היום means "today" and כיום "nowadays", so neither may
// introduce a weekday letter, while the plural הימים may.
constexpr std::array<Text, 5> dayPrefixLetters{u"ו", u"ב", u"ל", u"מ", u"ש"};
// The longer word must come first. "ימי" also matches the start of "ימים", and the ם left over
// would then fail the test for a space after the day word.
constexpr std::array<Text, 2> pluralDayWords{u"ימים", u"ימי"};
constexpr Text singularDayWord = u"יום";
// followsCountWord() compares whole words, so each prefixed form needs its own place beside the
// plain one.
constexpr std::array<Text, 14> countWords{u"כל",   u"בכל",  u"לכל", u"מדי",   u"אותו",
                                          u"באותו", u"מאותו", u"לאותו", u"יום",  u"איזה",
                                          u"באיזה", u"עוד",  u"כמו", u"חצי"};
constexpr std::array<Text, 15> monthNames{u"ניסן", u"אייר",   u"סיוון", u"סיון", u"תמוז",
                                          u"אב",   u"אלול",   u"תשרי", u"מרחשוון", u"חשוון",
                                          u"חשון", u"כסלו",   u"טבת",  u"שבט",  u"אדר"};
// The first opener that matches is taken, so longer ones stand before their own beginnings. With
// "מ" ahead of "מהשעה", the text "מהשעה 8:00" would leave "השעה" where a digit is expected.
constexpr std::array<Text, 6> hourOpeners{u"בין השעות", u"בשעות", u"בין", u"מהשעה", u"משעה", u"מ"};
constexpr std::array<Text, 3> rangeBlockedFirstLetters{u"ב", u"ה", u"ו"};
// Words whose letters number something other than days, as in "כיתות א'-ה' 8:00". They are
// searched anywhere earlier in the line, so a stem covers its inflections; a stem ending in a
// letter with a final form is listed both ways where needed, as אגף and אגפ for אגפים.
constexpr std::array<Text, 36> labelStems{
    u"כית",  u"שכב",   u"קבוצ",  u"דירה",  u"דירות", u"כניס",  u"קומה",  u"קומות", u"בניין",
    u"בניינ", u"אגף",   u"אגפ",   u"מסלול", u"שלב",   u"פרק",   u"סעיף",  u"סעיפ",  u"נספח",
    u"מחזור", u"יחידה", u"יחידות", u"גנים",  u"מגמ",   u"הקבצ",  u"משמר",  u"צוות",  u"מחלק",
    u"אולמ",  u"מגרש",  u"חדר",   u"טור",   u"שורה",  u"שורות", u"עמוד",  u"רמה",   u"רמות"};
constexpr std::array<Text, 16> hoursWords{u"שעות",  u"פתוח", u"פתיח", u"פעילות", u"קבלת", u"קבלה",
                                          u"מענה",  u"סגור", u"זמני", u"עבודה",  u"ימי",  u"ימים",
                                          u"זמינ",  u"מוקד", u"משלוח", u"איסוף"};
// What may follow an unmarked weekday letter, or end a lone one.
constexpr std::array<Text, 7> closingMarks{u".", u",", u";", u":", u"!", u"?", u")"};
constexpr std::array<Text, 2> listCommas{u",", u"\u060C"};

template <std::size_t N>
bool isOneOf(Text character, const std::array<Text, N>& set) {
  return std::find(set.begin(), set.end(), character) != set.end();
}

std::optional<Text> dayName(Text letter) {
  for (const WeekdayName& day : weekdayNames) {
    if (day.letter == letter) return day.name;
  }
  return std::nullopt;
}

enum class Kind { single, range, list };

struct DayLetter {
  Text letter;
  std::size_t next = 0;
  bool marked = false;
};

// For a range, letters holds just the two ends, not the days between them.
struct DayList {
  std::vector<Text> letters;
  Kind kind = Kind::single;
  std::size_t end = 0;  // just after the last letter (and its mark)
  bool marked = false;  // every letter carried a mark
};

struct Rewrite {
  std::u16string text;
  std::size_t next = 0;
};

// The full day names for a day list, with the prefix letters that stood
// before the day word (a leading "ו" goes to the front of the whole text).
std::u16string dayText(Text prefix, const std::vector<Text>& letters, Kind kind) {
  std::u16string out;
  if (prefix.starts_with(u"ו")) {
    out += u"ו";
    prefix.remove_prefix(Text(u"ו").size());
  }
  std::vector<Text> names;
  // The unchecked dereference relies on every letter having come from readDayLetter(), which
  // accepts only letters that dayName() knows.
  for (Text letter : letters) names.push_back(*dayName(letter));
  switch (kind) {
    case Kind::single:
      out += prefix;
      out += names.front();
      break;
    case Kind::range:
      // Apart from a leading "ו", the prefix is dropped here: "בימים א'-ה'" becomes "יום ראשון עד
      // יום חמישי".
      out += u"יום ";
      out += names.front();
      out += u" עד יום ";
      out += names.back();
      break;
    case Kind::list:
      out += prefix;
      out += names.front();
      // The prefix is repeated before each name, and the last name is joined with "ו" even if the
      // text had only commas: "לימי ב', ד' וה'" becomes "לשני, לרביעי ולחמישי".
      for (std::size_t k = 1; k + 1 < names.size(); ++k) {
        out += u", ";
        out += prefix;
        out += names[k];
      }
      out += u" ו";
      out += prefix;
      out += names.back();
      break;
  }
  return out;
}

// One pass over a text that holds a trigger, trying the day-word rule and then
// the hour-range rule at every character. Every look at a character checks
// the bounds first; a missing character simply fails the test.
class DayNameRewriter {
 public:
  explicit DayNameRewriter(const Characters& text) : c_(text) {}

  // The rules look only at the original text, never at what was already written to out. A rewrite
  // ends after at least one day letter, so the index always moves forward.
  std::u16string run() const {
    std::u16string out;
    std::size_t lineStart = 0;
    bool rewroteThisLine = false;
    bool rewrotePreviousLine = false;
    std::size_t i = 0;
    while (i < size()) {
      if (unicode::isLineBreak(c_[i])) {
        lineStart = i + 1;
        // Lets a lone letter continue a timetable from the line above. After "א'-ה' 8:00-16:00" is
        // rewritten, a next line "ו' 8:00-12:00" becomes "שישי 8:00-12:00". The memory reaches one
        // line back, so an empty line in between ends it.
        rewrotePreviousLine = rewroteThisLine;
        rewroteThisLine = false;
      }
      std::optional<Rewrite> rewrite = dayWordRewrite(i);
      if (!rewrite) rewrite = hourRangeRewrite(i, lineStart, rewroteThisLine || rewrotePreviousLine);
      if (rewrite) {
        out += rewrite->text;
        i = rewrite->next;
        rewroteThisLine = true;
      } else {
        out += c_[i];
        ++i;
      }
    }
    return out;
  }

 private:
  std::size_t size() const { return c_.size(); }

  bool is(std::size_t i, Text character) const { return i < size() && c_[i] == character; }

  template <std::size_t N>
  bool isOneOf(std::size_t i, const std::array<Text, N>& set) const {
    return i < size() && HebrewText::isOneOf(c_[i], set);
  }

  bool isBlankAt(std::size_t i) const { return i < size() && isBlank(c_[i]); }

  bool isAsciiDigit(std::size_t i) const {
    return i < size() && c_[i].size() == 1 && c_[i][0] >= u'0' && c_[i][0] <= u'9';
  }

  // A scalar of the character lies in U+05D0 to U+05EA.
  bool containsHebrewLetter(std::size_t i) const {
    if (i >= size()) return false;
    for (char32_t c : unicode::scalars(c_[i])) {
      if (c >= 0x05D0 && c <= 0x05EA) return true;
    }
    return false;
  }

  std::size_t skipBlanks(std::size_t i) const {
    while (isBlankAt(i)) ++i;
    return i;
  }

  std::optional<DayLetter> readDayLetter(std::size_t i) const {
    if (i >= size() || !dayName(c_[i])) return std::nullopt;
    const Text letter = c_[i];
    if (isOneOf(i + 1, gereshMarks)) {
      // A second mark makes a quotation mark rather than a geresh, and a letter after the mark
      // means a word such as ג'ירפה.
      if (isOneOf(i + 2, gereshMarks) || containsHebrewLetter(i + 2)) return std::nullopt;
      return DayLetter{letter, i + 2, true};
    }
    if (letter == u"ש") return std::nullopt;  // a bare shin is a word, not Saturday
    if (i + 1 < size()) {
      // Without a mark the letter must stand alone, or "יום בהיר" would be read as Monday.
      const bool fits = unicode::isWhitespace(c_[i + 1]) || isOneOf(i + 1, dashMarks) ||
                        isOneOf(i + 1, closingMarks);
      if (!fits) return std::nullopt;
    }
    return DayLetter{letter, i + 1, false};
  }

  std::optional<DayList> readDayList(std::size_t i) const {
    const std::optional<DayLetter> first = readDayLetter(i);
    if (!first) return std::nullopt;
    std::size_t e = first->next;

    // A range: a dash, or "עד" after a blank, then the second letter.
    const std::size_t g = skipBlanks(e);
    std::optional<std::size_t> joined;
    if (isOneOf(g, dashMarks)) {
      joined = g + 1;
    } else if (g > e) {
      // The space is required so that a word that merely begins with these letters, such as עדיין,
      // does not count as a connector.
      if (const auto after = c_.spells(g, u"עד"); after && is(*after, u" ")) joined = *after;
    }
    if (joined) {
      std::size_t p = skipBlanks(*joined);
      if (const auto after = c_.spells(p, singularDayWord); after && is(*after, u" ")) {
        p = skipBlanks(*after + 1);
      }
      if (const std::optional<DayLetter> second = readDayLetter(p)) {
        return DayList{{first->letter, second->letter},
                       Kind::range,
                       second->next,
                       first->marked && second->marked};
      }
      // The dash led to no second day. A marked letter still stands by itself and the dash stays
      // outside: "יום ב' - 8:00" becomes "שני - 8:00". An unmarked one is too uncertain and is
      // refused.
      if (first->marked) return DayList{{first->letter}, Kind::single, e, true};
      return std::nullopt;
    }

    // A list: letters joined by commas, closed by a letter joined with "ו".
    std::vector<Text> letters{first->letter};
    bool marked = first->marked;
    while (true) {
      const std::size_t j = skipBlanks(e);
      if (j >= size()) break;
      bool comma = false;
      std::size_t k = j;
      if (isOneOf(j, listCommas)) {
        k = skipBlanks(j + 1);
        if (k >= size()) break;
        comma = true;
      } else if (j == e) {
        break;
      }
      // A "ו" is tried as "and" first. In "ה', ו'" a geresh follows it instead of a day letter, so
      // that attempt fails and the code below reads it as Friday.
      if (is(k, u"ו")) {
        const std::size_t start = isOneOf(k + 1, dashMarks) ? k + 2 : k + 1;
        if (const std::optional<DayLetter> last = readDayLetter(start)) {
          letters.push_back(last->letter);
          marked = marked && last->marked;
          e = last->next;
          break;
        }
      }
      if (!comma) break;
      const std::optional<DayLetter> next = readDayLetter(k);
      if (!next) break;
      letters.push_back(next->letter);
      marked = marked && next->marked;
      // The end moves only once a letter has been read, so a comma with no day after it stays in
      // the text.
      e = next->next;
    }

    // A lone unmarked letter must end cleanly.
    if (letters.size() == 1 && !marked) {
      const std::size_t c = skipBlanks(e);
      if (c < size()) {
        const bool skipped = c > e;
        // "יום ב בבוקר" passes because a Hebrew word follows the blank; "יום ב 10:00" does not, as
        // a digit follows and nothing marks the letter as a day.
        const bool clean = (!skipped && isOneOf(c, closingMarks)) ||
                           (skipped && containsHebrewLetter(c)) || unicode::isLineBreak(c_[c]);
        if (!clean) return std::nullopt;
      }
    }
    const Kind kind = letters.size() == 1 ? Kind::single : Kind::list;
    return DayList{std::move(letters), kind, e, marked};
  }

  // "יום ג'", "ביום ה'", "בימים א'-ה'", "לימי ב', ד' וה'".
  std::optional<Rewrite> dayWordRewrite(std::size_t first) const {
    if (first > 0 && containsHebrewLetter(first - 1)) return std::nullopt;
    for (std::size_t p = 0; p <= 3; ++p) {
      const std::size_t w = first + p;
      if (w >= size()) break;
      // A longer prefix would contain this same character, so there is no point in trying further.
      if (p > 0 && !isOneOf(w - 1, prefixLetters)) return std::nullopt;

      std::optional<std::size_t> after;
      bool plural = true;
      for (Text word : pluralDayWords) {
        if ((after = c_.spells(w, word))) break;
      }
      if (!after) {
        bool singularAllowed = true;
        for (std::size_t k = first; k < w; ++k) singularAllowed &= isOneOf(k, dayPrefixLetters);
        if (singularAllowed) after = c_.spells(w, singularDayWord);
        plural = false;
      }
      if (!after || !(is(*after, u" ") || is(*after, u"\u00A0"))) continue;
      const std::optional<DayList> list = readDayList(skipBlanks(*after));
      if (!list) continue;

      // A geresh settles that a day is meant, so these doubts concern unmarked letters only: "כל
      // יום ב'" is rewritten, "כל יום ב" is not.
      if (!list->marked) {
        if (!plural && followsCountWord(first)) return std::nullopt;
        if (plural && list->kind == Kind::single) return std::nullopt;
      }
      if (list->kind == Kind::single && precedesMonth(list->end)) return std::nullopt;
      return Rewrite{dayText(c_.slice(first, w), list->letters, list->kind), list->end};
    }
    return std::nullopt;
  }

  // "כל יום ב": the word before the day word counts days rather than names one.
  bool followsCountWord(std::size_t first) const {
    std::size_t k = first;
    while (k > 0 && (is(k - 1, u" ") || is(k - 1, u"\u00A0"))) --k;
    if (k == 0 || !containsHebrewLetter(k - 1)) return false;
    const std::size_t end = k;
    while (k > 0 && containsHebrewLetter(k - 1)) --k;
    return HebrewText::isOneOf(c_.slice(k, end), countWords);
  }

  // "יום ב' בניסן" names a date, not a weekday.
  bool precedesMonth(std::size_t position) const {
    const std::size_t k = skipBlanks(position);
    if (k == position || !is(k, u"ב")) return false;
    for (Text month : monthNames) {
      // The name must end here, or "יום ב' באביב" would be taken for the month אב.
      if (const auto after = c_.spells(k + 1, month); after && !containsHebrewLetter(*after)) {
        return true;
      }
    }
    return false;
  }

  // "א'-ה' 8:00-16:00" standing at the start of a line (or after punctuation).
  std::optional<Rewrite> hourRangeRewrite(std::size_t i, std::size_t lineStart, bool recent) const {
    if (i < lineStart || !dayName(c_[i])) return std::nullopt;
    std::size_t k = i;
    while (k > lineStart && isBlankAt(k - 1)) --k;
    if (k > lineStart) {
      const Text before = c_[k - 1];
      if (unicode::isLetter(before) || unicode::isNumber(before)) return std::nullopt;
      // A letter right after such a mark may close an abbreviation, as in ת"א, rather than name a
      // day.
      if (HebrewText::isOneOf(before, gereshMarks) || before == u"\u05F4" || before == u"\"") {
        return std::nullopt;
      }
    }

    const std::optional<DayList> list = readDayList(i);
    if (!list) return std::nullopt;
    // The less a form looks like weekdays, the more it must prove. A single letter needs a mark
    // and a recent rewrite, a list needs marks throughout, and a range may go unmarked unless it
    // opens with ב, ה or ו, which are also common prefixes: "א-ד" goes on, "ב-ד" does not.
    switch (list->kind) {
      case Kind::single:
        if (!recent || !list->marked) return std::nullopt;
        break;
      case Kind::list:
        if (!list->marked) return std::nullopt;
        break;
      case Kind::range:
        if (!list->marked && HebrewText::isOneOf(list->letters.front(), rangeBlockedFirstLetters)) {
          return std::nullopt;
        }
        break;
    }
    if (!readTimeAfter(list->end)) return std::nullopt;

    for (Text stem : labelStems) {
      if (c_.find(stem, lineStart, i)) return std::nullopt;
    }
    // Sunday to Thursday or to Friday is convincing by itself. Other days need one of three
    // supports: a recent rewrite, no letter or number earlier in the line, or a word about opening
    // hours there.
    const bool wholeWeek = list->kind == Kind::range && list->letters[0] == u"א" &&
                           (list->letters[1] == u"ה" || list->letters[1] == u"ו");
    bool bareContext = true;
    for (std::size_t j = lineStart; j < i; ++j) {
      if (unicode::isLetter(c_[j]) || unicode::isNumber(c_[j])) bareContext = false;
    }
    bool hoursContext = false;
    for (Text word : hoursWords) {
      if (c_.find(word, lineStart, i)) hoursContext = true;
    }
    if (!wholeWeek && !recent && !bareContext && !hoursContext) return std::nullopt;
    return Rewrite{dayText(u"", list->letters, list->kind), list->end};
  }

  // A clock time after the day letters: "8:00", "- 8:00", ": בין השעות 8:00".
  bool readTimeAfter(std::size_t position) const {
    std::size_t k = skipBlanks(position);
    if (is(k, u":") || isOneOf(k, dashMarks)) k = skipBlanks(k + 1);
    for (Text opener : hourOpeners) {
      if (const auto after = c_.spells(k, opener)) {
        k = *after;
        if (isOneOf(k, dashMarks)) ++k;
        k = skipBlanks(k);
        break;
      }
    }
    // Takes one or two digits, a colon and two more numbers, so "8:00" and "16:30" pass while "8"
    // and "8.00" do not. The values are not checked against a clock.
    if (!isAsciiDigit(k)) return false;
    ++k;
    if (isAsciiDigit(k)) ++k;
    if (!is(k, u":")) return false;
    return k + 2 < size() && unicode::isNumber(c_[k + 1]) && unicode::isNumber(c_[k + 2]);
  }

  // Held by reference, so the characters must outlive the rewriter.
  const Characters& c_;
};

}  // namespace

std::size_t hebrewLetterCount(std::string_view text) {
  const std::u32string all = unicode::scalars(text);
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), isHebrewLetter));
}

bool hasHebrew(std::string_view text, std::size_t minimum) {
  return hebrewLetterCount(text) >= minimum;
}

std::string normalized(std::string_view text, std::size_t limit) {
  return unicode::toUtf8(cut(cleaned(text), limit));
}

std::string clipped(std::string_view text, std::size_t limit) {
  const std::u16string clean = cleaned(text);
  const std::u16string reading = cut(clean, 1200);
  // The ellipsis appears only when the reading, itself capped at 1200 characters, is longer than
  // the limit. It is added after the cut, so the result may be one character over the limit.
  if (Characters(reading).size() <= limit) return unicode::toUtf8(reading);
  return unicode::toUtf8(cut(clean, limit)) + "…";
}

bool isSameReading(std::string_view text, std::string_view other) {
  // The measure is one-sided: it is the share of this text's words, repeats included, that occur
  // somewhere in the other, in any order. Of five words three must be found; two are too few. A
  // text without Hebrew words matches nothing, not even itself.
  const std::vector<std::u32string> words = hebrewWords(text);
  if (words.empty()) return false;
  const std::vector<std::u32string> otherWords = hebrewWords(other);
  const std::unordered_set<std::u32string> present(otherWords.begin(), otherWords.end());
  const auto found = std::count_if(words.begin(), words.end(),
                                   [&](const std::u32string& w) { return present.contains(w); });
  return static_cast<double>(found) >= 0.6 * static_cast<double>(words.size());
}

std::string expandingDayNames(std::string_view text) {
  // Neither rule can apply without one of these: the day words contain "יום" or "ימי", and the
  // hour-range rule needs a time with a colon. Other texts skip the split into characters.
  const bool triggered = text.find("יום") != std::string_view::npos ||
                         text.find("ימי") != std::string_view::npos ||
                         text.find(':') != std::string_view::npos;
  if (!triggered) return std::string(text);
  const Characters characters = Characters::fromUtf8(text);
  return unicode::toUtf8(DayNameRewriter(characters).run());
}

}  // namespace HebrewText
