#include "core/AsWritten.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/Characters.h"
#include "unicode/Text.h"

namespace AsWritten {
namespace {

using unicode::Characters;

// Whether a character is exactly one of the single code units of `set`.
bool isOneOf(std::u16string_view character, std::u16string_view set) {
  return character.size() == 1 && set.find(character.front()) != std::u16string_view::npos;
}

// Spaces and tabs: the space separators and U+0009, not line breaks.
bool isSpaceOrTab(char32_t scalar) { return scalar == U'\t' || unicode::isSpaceSeparator(scalar); }

std::u16string_view trimmedSpacesAndTabs(std::u16string_view text) {
  return unicode::trimmed(text, isSpaceOrTab);
}

// Returns the original UTF-8 text when a pass changed nothing, so that text
// passes through byte for byte.
std::string finished(std::string_view original, std::u16string_view before,
                     std::u16string_view after) {
  return before == after ? std::string(original) : unicode::toUtf8(after);
}

// --- Sentence marks ----------------------------------------------------------

// The sentence marks; the last one, "…", is also the key of a run of dots.
constexpr std::u16string_view kSentenceMarks = u".,?!:;\u2026";
constexpr std::size_t kEllipsisKey = kSentenceMarks.size() - 1;
// The spaces that may stand before a mark (French puts one before "!", ":").
constexpr std::u16string_view kMarkSpaces = u" \u00A0\u202F\u2009";

bool isSentenceMark(std::u16string_view character) { return isOneOf(character, kSentenceMarks); }
bool isMarkSpace(std::u16string_view character) { return isOneOf(character, kMarkSpaces); }

bool isAsciiLetterOrDigit(std::u16string_view character) {
  if (character.size() != 1) return false;
  const char16_t c = character.front();
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// The final dot of "a.m." or "p.m." (any case) at `index`.
bool isMeridiemDot(const Characters& chars, std::size_t index) {
  return index >= 3 && chars[index] == u"." && isOneOf(chars[index - 3], u"aApP") &&
         chars[index - 2] == u"." && isOneOf(chars[index - 1], u"mM");
}

// The set of marks a text uses, one bit per position in kSentenceMarks.
using MarkSet = unsigned;
constexpr MarkSet bitOf(std::size_t key) { return MarkSet{1} << key; }

// A sentence mark standing at some index: one mark, or a run of two or more
// full stops (which counts as "…").
struct MarkUnit {
  std::size_t length = 0;  // in characters
  std::size_t key = 0;     // position in kSentenceMarks
};

std::optional<MarkUnit> markUnitAt(const Characters& chars, std::size_t index) {
  const std::u16string_view first = chars[index];
  if (first == u".") {
    std::size_t end = index + 1;
    while (end < chars.size() && chars[end] == u".") ++end;
    if (end - index >= 2) return MarkUnit{end - index, kEllipsisKey};
  }
  if (!isSentenceMark(first)) return std::nullopt;
  return MarkUnit{1, kSentenceMarks.find(first.front())};
}

// Whether the mark unit at `index` belongs to a number ("3.5", "1,200",
// "14:30"), an ASCII abbreviation or address ("e.g", "www.x"), or a clock
// marker ("p.m.") rather than to the sentence. A run's second character is a
// dot, so only the clock-marker rule can exempt a run.
bool isExempt(const Characters& chars, std::size_t index) {
  if (index == 0) return false;
  if (index + 1 < chars.size()) {
    const std::u16string_view before = chars[index - 1];
    const std::u16string_view after = chars[index + 1];
    if (unicode::isNumber(before) && unicode::isNumber(after)) return true;
    if (chars[index] == u"." && isAsciiLetterOrDigit(before) && isAsciiLetterOrDigit(after)) {
      return true;
    }
  }
  return isMeridiemDot(chars, index);
}

MarkSet marksUsed(const Characters& source) {
  MarkSet used = 0;
  std::size_t i = 0;
  while (i < source.size()) {
    const std::optional<MarkUnit> unit = markUnitAt(source, i);
    if (!unit) {
      ++i;
      continue;
    }
    if (!isExempt(source, i)) used |= bitOf(unit->key);
    i += unit->length;
  }
  return used;
}

// The line without the marks the source does not use. A dropped mark takes
// the space before it along when nothing or another space follows, so no
// double space and no space at the end of the line is left.
std::u16string keepingUsedMarks(std::u16string_view line, MarkSet used) {
  const Characters chars{std::u16string(line)};
  std::u16string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    const std::optional<MarkUnit> unit = markUnitAt(chars, i);
    if (!unit || isExempt(chars, i)) {
      // An exempt run keeps its first dot; the rest is looked at afresh.
      out += chars[i];
      ++i;
      continue;
    }
    const std::size_t after = i + unit->length;
    if ((used & bitOf(unit->key)) != 0) {
      out += chars.slice(i, after);
    } else if (!out.empty() && kMarkSpaces.find(out.back()) != std::u16string_view::npos &&
               (after == chars.size() || isMarkSpace(chars[after]))) {
      out.pop_back();
    }
    i = after;
  }
  return out;
}

// The line without trailing white space and trailing sentence marks, except
// the final dot of "a.m."/"p.m.".
std::u16string droppingFinalMarks(std::u16string_view line) {
  const Characters chars{std::u16string(line)};
  std::size_t end = chars.size();
  const auto trimWhiteSpace = [&] {
    while (end > 0 && unicode::isWhitespace(chars[end - 1])) --end;
  };
  trimWhiteSpace();
  while (end > 0 && isSentenceMark(chars[end - 1]) && !isMeridiemDot(chars, end - 1)) {
    --end;
    trimWhiteSpace();
  }
  return std::u16string(chars.slice(0, end));
}

// At least one scalar that is not a format control: a trailing U+200F or
// other direction mark is not what a line ends with.
bool isVisible(std::u16string_view character) {
  for (char32_t scalar : unicode::scalars(character)) {
    if (!unicode::isFormat(scalar)) return true;
  }
  return false;
}

// Whether the last visible character of a source line is a sentence mark.
bool endsWithMark(std::u16string_view sourceLine) {
  const Characters chars{std::u16string(sourceLine)};
  for (std::size_t i = chars.size(); i > 0; --i) {
    const std::u16string_view character = chars[i - 1];
    if (unicode::isWhitespace(character) || !isVisible(character)) continue;
    return isSentenceMark(character);
  }
  return false;
}

// The source's lines, split at every line break, trimmed of spaces and tabs,
// the empty ones left out.
std::vector<std::u16string_view> sourceLines(const Characters& source) {
  std::vector<std::u16string_view> lines;
  const auto add = [&](std::size_t from, std::size_t to) {
    const std::u16string_view line = trimmedSpacesAndTabs(source.slice(from, to));
    if (!line.empty()) lines.push_back(line);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (!unicode::isLineBreak(source[i])) continue;
    add(start, i);
    start = i + 1;
  }
  add(start, source.size());
  return lines;
}

}  // namespace

const unicode::Pattern& shekel() {
  static const unicode::Pattern pattern(
      u"(\\d)([ \u00A0]?)ש(?:\u05F4|\"|\u201D|\u201C|''|\u05F3\u05F3)ח(?![א-ת])");
  return pattern;
}

std::string keepPunctuation(std::string_view translation, std::string_view source) {
  const Characters sourceChars = Characters::fromUtf8(source);
  const MarkSet used = marksUsed(sourceChars);

  // Lines of the translation at every line feed (CR LF is one character and
  // does not split), empty ones kept in place.
  const Characters translationChars = Characters::fromUtf8(translation);
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= translationChars.size(); ++i) {
    if (i < translationChars.size() && translationChars[i] != u"\n") continue;
    lines.push_back(keepingUsedMarks(translationChars.slice(start, i), used));
    start = i + 1;
  }

  const std::vector<std::u16string_view> sources = sourceLines(sourceChars);
  std::vector<std::size_t> targets;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!trimmedSpacesAndTabs(lines[k]).empty()) targets.push_back(k);
  }

  // Line by line when the counts agree; otherwise only the last lines.
  const auto settle = [&](std::size_t target, std::u16string_view sourceLine) {
    if (!endsWithMark(sourceLine)) lines[target] = droppingFinalMarks(lines[target]);
  };
  if (targets.size() == sources.size()) {
    for (std::size_t k = 0; k < targets.size(); ++k) settle(targets[k], sources[k]);
  } else if (!targets.empty() && !sources.empty()) {
    settle(targets.back(), sources.back());
  }

  std::u16string result;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) result += u'\n';
    result += lines[k];
  }
  return finished(translation, translationChars.text(), result);
}

}  // namespace AsWritten
