#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Conversions between the encodings the program meets, and the scalar and
// character tests the text rules are written in.
//
// Text crosses every API of the program as UTF-8 (std::string). Code that
// runs ICU patterns or reports ranges works in UTF-16 (std::u16string), so
// offsets are counted in UTF-16 code units. Code that walks text by
// user-perceived characters uses unicode::Characters (Characters.h).
//
// Malformed input never fails: an invalid UTF-8 sequence or an unpaired
// surrogate becomes U+FFFD, so text read from other programs is safe to
// pass in as it is.
namespace unicode {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
std::string toUtf8(char32_t scalar);

// The Unicode scalars of a text, in order.
std::u32string scalars(std::string_view utf8);
std::u32string scalars(std::u16string_view utf16);

// The first scalar of a text; U+FFFD for an empty text.
char32_t firstScalar(std::u16string_view utf16);

// --- Tests of one scalar ---------------------------------------------------

// The Alphabetic property (letters of every script, and the marks that are
// part of a letter, such as Hebrew points).
bool isAlphabetic(char32_t scalar);
// Has a Unicode numeric type (digits of every script, fractions, numerals).
bool isNumeric(char32_t scalar);
// The White_Space property (spaces, tabs, line and paragraph breaks).
bool isWhiteSpace(char32_t scalar);
// General category Zs (the space separators), without tab or line breaks.
bool isSpaceSeparator(char32_t scalar);
// General category Cf (format controls such as U+200F).
bool isFormat(char32_t scalar);
// U+000A to U+000D, U+0085, U+2028 or U+2029.
bool isLineBreak(char32_t scalar);
// The embedding, override and isolate controls (U+202A to U+202E, U+2066 to
// U+2069), which reorder the text around them when it is shown.
bool isDirectionControl(char32_t scalar);
// General category Lu (uppercase letters of every script).
bool isUppercaseLetter(char32_t scalar);
// The scalar drawn in its place where right-to-left text mirrors it (its
// Bidi_Mirroring_Glyph: "(" for ")", "»" for "«"); the scalar itself when
// it has none.
char32_t mirrored(char32_t scalar);

// --- Tests of one user-perceived character -----------------------------------
// A character is an extended grapheme cluster (CR LF is one). Each test looks
// at the character's first scalar; the empty text passes none of them.

bool isLetter(std::u16string_view character);      // isAlphabetic
bool isNumber(std::u16string_view character);      // isNumeric
bool isWhitespace(std::u16string_view character);  // isWhiteSpace
bool isLineBreak(std::u16string_view character);   // isLineBreak

// --- Offsets ---------------------------------------------------------------------

// Where scalar number `index` starts, in UTF-16 code units; the text's length
// for an index at or past the end. (Some interfaces count text in scalars.)
std::size_t utf16Offset(std::u16string_view text, std::size_t scalarIndex);

// How many scalars start before UTF-16 offset `offset` (an offset inside a
// surrogate pair counts that scalar as started); the scalar count for an
// offset at or past the end.
std::size_t scalarIndex(std::u16string_view text, std::size_t offset);

// The paragraph that holds the code unit at `offset`, as [start, end) with
// its terminator included. A paragraph ends after LF, CR, CR LF or U+2029.
// An offset at or past the end gives the last paragraph.
std::pair<std::size_t, std::size_t> paragraphRange(std::u16string_view text, std::size_t offset);

// --- Case ---------------------------------------------------------------------

// The full Unicode lower-case mapping of the text, the same in every locale
// (one scalar may become several: "İ" becomes "i" and U+0307).
std::u16string lowercased(std::u16string_view text);

// --- Trimming ------------------------------------------------------------------

// The text without leading and trailing scalars that satisfy `drop`.
template <typename Predicate>
std::u16string_view trimmed(std::u16string_view text, Predicate drop);

// The text without leading and trailing White_Space scalars.
std::u16string_view trimmedWhiteSpace(std::u16string_view text);

// --- Implementation ------------------------------------------------------------

namespace detail {
// Prints why to standard error and aborts: for programming errors only (a
// fixed pattern that does not compile, an index past the end of a text).
[[noreturn]] void stop(std::string_view why);
// The scalar that starts at `offset` and the number of code units it takes.
std::pair<char32_t, std::size_t> scalarAt(std::u16string_view text, std::size_t offset);
// The scalar that ends at `end` and the number of code units it takes.
std::pair<char32_t, std::size_t> scalarBefore(std::u16string_view text, std::size_t end);
}  // namespace detail

template <typename Predicate>
std::u16string_view trimmed(std::u16string_view text, Predicate drop) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto [scalar, length] = detail::scalarAt(text, start);
    if (!drop(scalar)) break;
    start += length;
  }
  std::size_t end = text.size();
  while (end > start) {
    auto [scalar, length] = detail::scalarBefore(text, end);
    if (!drop(scalar)) break;
    end -= length;
  }
  return text.substr(start, end - start);
}

}  // namespace unicode
