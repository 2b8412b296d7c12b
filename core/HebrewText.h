#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Pure rules for Hebrew text read from the screen: whether it is Hebrew, how
// a reading is cleaned and cut to a length, whether two readings say the same
// thing, and the rewrite of abbreviated weekdays before translation.
//
// Texts are UTF-8. Lengths and limits count user-perceived characters
// (extended grapheme clusters, CR LF being one). Every function may be called
// from any thread; the tables behind them are constants.
namespace HebrewText {

// Hebrew letters (U+05D0 to U+05EA and the presentation forms U+FB1D to
// U+FB4F), counted as scalars: points and marks are not letters.
std::size_t hebrewLetterCount(std::string_view text);

// At least `minimum` Hebrew letters (callers pass 2).
bool hasHebrew(std::string_view text, std::size_t minimum);

// The cleaned text: direction controls dropped, each line's runs of spaces,
// no-break spaces and tabs made one space, empty lines dropped, lines joined
// with line feeds; then, when longer than `limit` characters, cut back to the
// last space or line break within the first `limit` characters (or cut at
// `limit` when there is none). No ellipsis is added.
std::string normalized(std::string_view text, std::size_t limit);

// The text cleaned to 1200 characters when that fits in `limit`; otherwise
// the text cleaned to `limit` characters followed by "…".
std::string clipped(std::string_view text, std::size_t limit);

// Whether `other` holds at least 60 % of the Hebrew words of `text` (runs of
// two or more Hebrew letters; duplicates counted). False when `text` has none.
bool isSameReading(std::string_view text, std::string_view other);

// The text with abbreviated weekdays written out in full ("יום ג'" becomes
// "שלישי", "א'-ה' 8:00-16:00" becomes "יום ראשון עד יום חמישי 8:00-16:00").
// Text that holds none of "יום", "ימי" and ":" comes back unchanged.
std::string expandingDayNames(std::string_view text);

}  // namespace HebrewText
