#pragma once

#include <string>
#include <string_view>

#include "core/TargetLanguage.h"
#include "unicode/Pattern.h"

// Passes that put back, in a fresh translation, what the Hebrew wrote its own
// way. A translation service tends to write clock times and dates in the
// habits of the target language (2:30 PM for 14:30, March 5, 2024 for
// 5.3.2024), to drop a part-of-day word, and to add sentence marks. The
// translator runs keepTimes, then keepDates, then keepPunctuation over every
// fresh translation, each on what the one before left.
//
// Texts are UTF-8. `source` is always the Hebrew exactly as it was handed to
// the translator, before any rewriting. The passes are pure functions of
// their arguments, never fail and may run on any thread at once; where no
// rule applies the translation comes back unchanged.
namespace AsWritten {

// The shekel abbreviation written after a digit (5 ש"ח, 5ש״ח and the other
// usual quotation marks), not followed by another Hebrew letter. Group 1 is
// the digit, group 2 an optional space or no-break space after it. Built once
// per process. The translator rewrites a Hebrew text that holds "ח" with
//
//     AsWritten::shekel().replacingAll(hebrew, AsWritten::shekelTemplate)
//
// so the abbreviation becomes the sign and the digit and space stay.
const unicode::Pattern& shekel();
inline constexpr std::u16string_view shekelTemplate = u"$1$2\u20AA";

// Each clock time of the translation that has a partner among the Hebrew's
// times (same minute, same hour on a 12-hour clock; each Hebrew time serves
// once, in order) is written as the Hebrew wrote it, with the target
// language's part-of-day phrase when the Hebrew named the part of day and the
// translation lost it. An a.m./p.m. marker hung on a 24-hour time without a
// partner is stripped. In French, "14 h 30" and "2 heures" count as times.
std::string keepTimes(std::string_view translation, std::string_view source,
                      TargetLanguage language);

// Each numeric date of the Hebrew (day first: 5.3.2024, 5/3/24, 31.2) is put
// back as written in place of the translation's rendering of it, numeric
// ("3/5/2024") or with the month's name ("March 5, 2024", "5 марта 2024 г.",
// "5 mars 2024"). Dates are looked for in source order, each after where the
// one before was found.
std::string keepDates(std::string_view translation, std::string_view source,
                      TargetLanguage language);

// The translation without the sentence marks the Hebrew does not use, and
// without the final marks of each translated line whose Hebrew line ends
// without a mark. Marks inside numbers ("3.5", "1,200", "14:30"), inside
// ASCII abbreviations ("e.g") and the dots of "a.m."/"p.m." stay.
std::string keepPunctuation(std::string_view translation, std::string_view source);

// keepTimes, then keepDates, then keepPunctuation, each on what the one
// before left: what the translator runs over a fresh translation.
std::string keepAll(std::string_view translation, std::string_view source,
                    TargetLanguage language);

}  // namespace AsWritten
