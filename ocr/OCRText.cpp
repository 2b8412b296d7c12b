// Clean-up of recognised text: Hebrew abbreviation marks come out as the
// plain ASCII quotes that the rest of the program looks for.

#include "ocr/OCREngine.h"

#include "unicode/Pattern.h"
#include "unicode/Text.h"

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
  static const unicode::Pattern between(uR"(([\x{0590}-\x{05FF}])''([\x{0590}-\x{05FF}]))");
  static const unicode::Pattern after(uR"(([\x{0590}-\x{05FF}])''(?=[\s\W]|$))");

  std::string normalized = normalizeQuotes(text);
  if (normalized.find("''") == std::string::npos) return normalized;
  std::u16string wide = between.replacingAll(unicode::toUtf16(normalized), u"$1\"$2");
  wide = after.replacingAll(wide, u"$1\"");
  return unicode::toUtf8(wide);
}

}  // namespace ocr
