/*
 * Converts text between UTF-8, UTF-16 and scalars, tests scalars through ICU properties, and works
 * out offsets, paragraphs and lower case over UTF-16 views. A conversion runs a decoder that hands
 * one scalar at a time to a sink, and the sink appends it in the target encoding. Both decoders
 * replace bad values before the sink sees them, so the append helpers need no error path. Walks by
 * scalar advance by the length detail::scalarAt returns, which keeps surrogate pairs whole. No
 * state is kept between calls.
 */
#include "unicode/Text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A surrogate or a value past U+10FFFF is not a scalar.
char32_t sanitized(UChar32 c) {
  // U8_NEXT reports an ill-formed sequence as a negative value, so the first test is what turns
  // bad UTF-8 into U+FFFD.
  if (c < 0 || c > 0x10FFFF || U_IS_SURROGATE(c)) return kReplacement;
  return static_cast<char32_t>(c);
}

template <typename Sink>
void decodeUtf8(std::string_view utf8, Sink sink) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i forward by at least one byte even on ill-formed input, so the loop ends.
    U8_NEXT(bytes, i, length, c);
    sink(sanitized(c));
  }
}

template <typename Sink>
void decodeUtf16(std::u16string_view utf16, Sink sink) {
  std::size_t i = 0;
  while (i < utf16.size()) {
    auto [scalar, length] = detail::scalarAt(utf16, i);
    sink(scalar);
    i += length;
  }
}

void appendUtf16(std::u16string& out, char32_t scalar) {
  // U+1F44D is above U+FFFF and becomes the pair D83D DC4D. A smaller value is stored as it is,
  // which relies on surrogates having been replaced earlier.
  if (scalar <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(scalar));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(scalar)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(scalar)));
  }
}

void appendUtf8(std::string& out, char32_t scalar) {
  std::uint8_t buffer[4];
  std::int32_t length = 0;
  // The scalar is valid and the buffer holds any scalar, so this cannot fail.
  U8_APPEND_UNSAFE(buffer, length, scalar);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

namespace detail {

void stop(std::string_view why) {
  // A string_view need not end in a null, so the precision bounds what is printed.
  std::fprintf(stderr, "hovra: %.*s\n", static_cast<int>(why.size()), why.data());
  std::fflush(stderr);
  std::abort();
}

// The offset must be below text.size(). An offset on the second half of a pair reads as an
// unpaired surrogate: U+FFFD, one unit long.
std::pair<char32_t, std::size_t> scalarAt(std::u16string_view text, std::size_t offset) {
  const char16_t unit = text[offset];
  if (U16_IS_LEAD(unit) && offset + 1 < text.size() && U16_IS_TRAIL(text[offset + 1])) {
    return {static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, text[offset + 1])), 2};
  }
  return {sanitized(unit), 1};
}

// Needs end to be at least 1, as it reads the unit before it. The end >= 2 test keeps a lone trail
// surrogate at the start of the text from reading before it.
std::pair<char32_t, std::size_t> scalarBefore(std::u16string_view text, std::size_t end) {
  const char16_t unit = text[end - 1];
  if (U16_IS_TRAIL(unit) && end >= 2 && U16_IS_LEAD(text[end - 2])) {
    return {static_cast<char32_t>(U16_GET_SUPPLEMENTARY(text[end - 2], unit)), 2};
  }
  return {sanitized(unit), 1};
}

}  // namespace detail

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // An upper bound: one to three UTF-8 bytes give one unit and four bytes give two, so the string
  // does not grow while it is filled.
  out.reserve(utf8.size());
  decodeUtf8(utf8, [&](char32_t c) { appendUtf16(out, c); });
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  // Only an estimate: a Hebrew letter takes two bytes per unit, but units from U+0800 up can take
  // three, and then the string grows.
  out.reserve(utf16.size() * 2);
  decodeUtf16(utf16, [&](char32_t c) { appendUtf8(out, c); });
  return out;
}

std::string toUtf8(char32_t scalar) {
  std::string out;
  // The cast makes values above 0x7FFFFFFF negative, and sanitized replaces those too.
  appendUtf8(out, sanitized(static_cast<UChar32>(scalar)));
  return out;
}

std::u32string scalars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  decodeUtf8(utf8, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::u32string scalars(std::u16string_view utf16) {
  std::u32string out;
  out.reserve(utf16.size());
  decodeUtf16(utf16, [&](char32_t c) { out.push_back(c); });
  return out;
}

char32_t firstScalar(std::u16string_view utf16) {
  // scalarAt reads its first unit unconditionally, so the empty text has to be answered here.
  if (utf16.empty()) return kReplacement;
  return detail::scalarAt(utf16, 0).first;
}

bool isAlphabetic(char32_t scalar) { return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC); }

char32_t mirrored(char32_t scalar) {
  return u_isMirrored(scalar) ? static_cast<char32_t>(u_charMirror(scalar)) : scalar;
}

bool isNumeric(char32_t scalar) {
  return u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t scalar) { return u_hasBinaryProperty(scalar, UCHAR_WHITE_SPACE); }

bool isSpaceSeparator(char32_t scalar) { return u_charType(scalar) == U_SPACE_SEPARATOR; }

bool isFormat(char32_t scalar) { return u_charType(scalar) == U_FORMAT_CHAR; }

bool isDirectionControl(char32_t scalar) {
  return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

bool isLineBreak(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
         scalar == 0x2029;
}

// The emptiness test comes first because firstScalar answers U+FFFD for an empty text, and the
// result must not hang on the properties of that scalar. The three tests below follow the same
// pattern.
bool isLetter(std::u16string_view character) {
  return !character.empty() && isAlphabetic(firstScalar(character));
}

bool isNumber(std::u16string_view character) {
  return !character.empty() && isNumeric(firstScalar(character));
}

bool isWhitespace(std::u16string_view character) {
  return !character.empty() && isWhiteSpace(firstScalar(character));
}

bool isLineBreak(std::u16string_view character) {
  return !character.empty() && isLineBreak(firstScalar(character));
}

bool isUppercaseLetter(char32_t scalar) { return u_charType(scalar) == U_UPPERCASE_LETTER; }

std::u16string lowercased(std::u16string_view text) {
  // ICU takes int32_t lengths. This bound keeps the casts below in range and leaves room for a
  // result up to four times as long.
  if (text.size() > static_cast<std::size_t>(INT32_MAX) / 4) detail::stop("text too long to map");
  const auto length = static_cast<std::int32_t>(text.size());
  // Lower-casing rarely lengthens a text; retry once with the size ICU asks for.
  std::u16string out(text.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset on each pass: ICU functions return at once when the status they are given already
    // holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t needed =
        u_strToLower(out.data(), static_cast<std::int32_t>(out.size()), text.data(), length, "",
                     &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU still returns the full length. U+0130 followed by x has 2 units and needs
      // 3, so the second pass runs with a buffer of 3.
      out.assign(static_cast<std::size_t>(needed), u'\0');
      continue;
    }
    // A result that fills the buffer exactly sets only a warning about the missing terminator,
    // which U_FAILURE does not count; the string has its own terminator.
    if (U_FAILURE(status)) {
      detail::stop(std::string("cannot lower-case a text: ") + u_errorName(status));
    }
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  detail::stop("cannot lower-case a text: its length kept changing");
}

std::size_t utf16Offset(std::u16string_view text, std::size_t scalarIndex) {
  std::size_t offset = 0;
  // The last step cannot pass the end, since scalarAt reports 2 only when the second unit exists.
  for (std::size_t i = 0; i < scalarIndex && offset < text.size(); ++i) {
    offset += detail::scalarAt(text, offset).second;
  }
  return offset;
}

std::size_t scalarIndex(std::u16string_view text, std::size_t offset) {
  std::size_t index = 0;
  std::size_t at = 0;
  while (at < text.size() && at < offset) {
    at += detail::scalarAt(text, at).second;
    ++index;
  }
  return index;
}

namespace {

// Narrower than isLineBreak: U+2028, U+0085, VT and FF leave the paragraph open.
bool endsParagraph(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == u'\u2029'; }

}  // namespace

std::pair<std::size_t, std::size_t> paragraphRange(std::u16string_view text, std::size_t offset) {
  // Must come before the clamp below, where size() - 1 would wrap around for an empty text.
  if (text.empty()) return {0, 0};
  std::size_t at = std::min(offset, text.size() - 1);
  // The LF of a CR LF belongs with its CR.
  if (at > 0 && text[at] == u'\n' && text[at - 1] == u'\r') --at;
  // In "a\r\nb" offset 2 has moved back to 1, so start reaches 0 and end becomes 3. Scanning from
  // the LF itself would stop right behind the CR and split the pair.
  std::size_t start = at;
  while (start > 0 && !endsParagraph(text[start - 1])) --start;
  std::size_t end = at;
  while (end < text.size() && !endsParagraph(text[end])) ++end;
  // False when the last paragraph has no terminator; end is then the text's length.
  if (end < text.size()) {
    end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
  }
  return {start, end};
}

std::u16string_view trimmedWhiteSpace(std::u16string_view text) {
  return trimmed(text, [](char32_t c) { return isWhiteSpace(c); });
}

}  // namespace unicode
