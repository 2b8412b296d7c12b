#pragma once

#include <string>
#include <string_view>

#include "unicode/Pattern.h"

// Passes that put back, in a fresh translation, what the Hebrew wrote its own
// way: sentence marks the Hebrew never uses, or that end a translated line
// whose Hebrew line ends without one, are taken out.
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

// The translation without the sentence marks the Hebrew does not use, and
// without the final marks of each translated line whose Hebrew line ends
// without a mark. Marks inside numbers ("3.5", "1,200", "14:30"), inside
// ASCII abbreviations ("e.g") and the dots of "a.m."/"p.m." stay.
std::string keepPunctuation(std::string_view translation, std::string_view source);

}  // namespace AsWritten
