// Clean-up of recognised text: Hebrew abbreviation marks come out as the
// plain ASCII quotes that the rest of the program looks for.

#include "ocr/OCREngine.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ocr {

namespace {

// The quotation marks written as plain ASCII quotes, as UTF-8 sequences.
struct QuoteMark {
  std::string_view mark;
  char plain;
};
constexpr QuoteMark kQuoteMarks[] = {
    {"\u05F4", '"'},   // Hebrew gershayim
    {"\u05F3", '\''},  // Hebrew geresh
    {"\u201C", '"'},  {"\u201D", '"'}, {"\u2018", '\''}, {"\u2019", '\''},
};

// A fixed pattern, compiled on first use. No input can make it fail, so a
// failure is a fault of the program and stops it.
std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), where, status));
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "hovra: fixed pattern %s does not compile: %s\n", pattern,
                 u_errorName(status));
    std::abort();
  }
  return compiled;
}

void replaceMatches(icu::UnicodeString& text, const icu::RegexPattern& pattern,
                    const char* replacement) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status)) return;
  icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
  if (U_SUCCESS(status)) text = result;
}

}  // namespace

std::string OCREngine::normalizeQuotes(std::string_view text) {
  // The marks are distinct characters and their replacements plain ASCII, so
  // one pass over the text does all the replacements.
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    for (const auto& [mark, plain] : kQuoteMarks) {
      if (text.substr(at, mark.size()) == mark) {
        result.push_back(plain);
        at += mark.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) result.push_back(text[at++]);
  }
  return result;
}

std::string OCREngine::cleanText(std::string_view text) {
  static const auto between = compile(R"(([\x{0590}-\x{05FF}])''([\x{0590}-\x{05FF}]))");
  static const auto after = compile(R"(([\x{0590}-\x{05FF}])''(?=[\s\W]|$))");

  const std::string normalized = normalizeQuotes(text);
  if (normalized.find("''") == std::string::npos) return normalized;

  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(normalized);
  replaceMatches(wide, *between, "$1\"$2");
  replaceMatches(wide, *after, "$1\"");
  std::string result;
  wide.toUTF8String(result);
  return result;
}

}  // namespace ocr
