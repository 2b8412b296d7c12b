#include "ocr/OCRLogicalOrder.h"

#include "ocr/ReadingOrder.h"
#include "unicode/Text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace ocr::LogicalOrder {

namespace {

enum class Kind { rightToLeft, letter, digit, separator, terminator, neutral };

Kind kindOf(char32_t c) {
  if (c >= 0x0590 && c <= 0x05FF) return Kind::rightToLeft;
  if (ReadingOrder::isLeftToRightLetter(c)) return Kind::letter;
  if (c >= U'0' && c <= U'9') return Kind::digit;
  if (std::u32string_view(U":/.,-+").find(c) != std::u32string_view::npos) return Kind::separator;
  if (std::u32string_view(U"%\u20AA$\u20AC#").find(c) != std::u32string_view::npos) return Kind::terminator;
  return Kind::neutral;
}

bool isStrong(Kind k) { return k == Kind::rightToLeft || k == Kind::letter || k == Kind::digit; }

bool isSpace(char32_t c) { return unicode::isWhiteSpace(c); }

// Puts each bracket outside the left-to-right runs on the side of its pair
// that its place says: one with space or the crop's edge before it and text
// after it opens, one with text before it and space, the edge or a
// punctuation mark after it closes ("(עברית)." and "(עד 30%)" both close).
void placeBrackets(std::u32string& text, const std::vector<bool>& runs) {
  constexpr std::u32string_view kAfterClosing = U".,:;!?";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Side side = sideOf(text[i]);
    if (side == Side::none || runs[i]) continue;
    const bool openBefore = i == 0 || isSpace(text[i - 1]);
    const bool openAfter = i + 1 == text.size() || isSpace(text[i + 1]) ||
                           kAfterClosing.find(text[i + 1]) != std::u32string_view::npos;
    Side wanted = Side::none;
    if (openBefore && !openAfter) wanted = Side::opening;
    if (!openBefore && openAfter) wanted = Side::closing;
    if (wanted != Side::none && wanted != side) text[i] = unicode::mirrored(text[i]);
  }
}

// "13:00-7" standing as a word in a crop with Hebrew: the lamed of
// "ל-13:00" read as a 7 and taken into the number's run. Only a hyphen-minus
// can join the two: a maqaf is Hebrew and ends the run, and an en dash
// between two digits belongs to no run.
// "3-7" is an ordinary range and must stay as read. Only a number that no
// range ends at 7 from reads as the joined lamed: a clock time ("13:00-7"),
// or a whole number of two or more digits above 7 ("31-7").
bool cannotBeARangeToSeven(std::u32string_view number) {
  if (number.find(U':') != std::u32string_view::npos) return true;
  if (number.size() < 2) return false;
  for (char32_t c : number) {
    if (c < U'0' || c > U'9') return false;
  }
  return true;  // two or more digits without a leading sign: at least 10
}

void placeJoinedLamed(std::u32string& text, const std::vector<bool>& runs) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!runs[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && runs[end]) ++end;
    // The run [i, end) must stand alone: space or the crop's edge around it.
    const bool alone = (i == 0 || isSpace(text[i - 1])) && (end == text.size() || isSpace(text[end]));
    const std::size_t n = end - i;
    if (alone && n >= 3 && text[end - 1] == U'7' && text[end - 2] == U'-' &&
        kindOf(text[end - 3]) == Kind::digit && cannotBeARangeToSeven(text.substr(i, n - 2))) {
      std::u32string word = U"\u05DC";
      word += text[end - 2];
      word += text.substr(i, n - 2);
      text.replace(i, n, word);
    }
    i = end;
  }
}

}  // namespace

std::vector<bool> leftToRightRuns(std::u32string_view text) {
  const std::size_t n = text.size();
  std::vector<Kind> kinds(n);
  for (std::size_t i = 0; i < n; ++i) kinds[i] = kindOf(text[i]);
  // The nearest strong character before and after each place.
  std::vector<Kind> before(n, Kind::neutral), after(n, Kind::neutral);
  std::vector<bool> hasBefore(n, false), hasAfter(n, false);
  for (std::size_t i = 0, last = n; i < n; ++i) {
    if (last != n) before[i] = kinds[last], hasBefore[i] = true;
    if (isStrong(kinds[i])) last = i;
  }
  for (std::size_t i = n, next = n; i-- > 0;) {
    if (next != n) after[i] = kinds[next], hasAfter[i] = true;
    if (isStrong(kinds[i])) next = i;
  }
  std::vector<bool> runs(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Kind k = kinds[i];
    if (k == Kind::letter || k == Kind::digit) {
      runs[i] = true;
      continue;
    }
    if (k == Kind::rightToLeft) continue;
    const auto leftToRight = [](bool has, Kind s) { return has && (s == Kind::letter || s == Kind::digit); };
    const bool p = leftToRight(hasBefore[i], before[i]);
    const bool q = leftToRight(hasAfter[i], after[i]);
    bool joined = p && q && (before[i] == Kind::letter || after[i] == Kind::letter);
    const bool digitBefore = i > 0 && kinds[i - 1] == Kind::digit;
    const bool digitAfter = i + 1 < n && kinds[i + 1] == Kind::digit;
    if (k == Kind::separator && digitBefore && digitAfter) joined = true;
    if (k == Kind::terminator && (digitBefore || digitAfter)) joined = true;
    runs[i] = joined;
  }
  return runs;
}

Side sideOf(char32_t c) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE)) {
    case U_BPT_OPEN:
      return Side::opening;
    case U_BPT_CLOSE:
      return Side::closing;
    default:
      break;
  }
  // Mirrored pairs that are no brackets to the bidirectional algorithm but
  // open and close a phrase all the same: guillemets and angle brackets.
  switch (c) {
    case U'<':
    case U'\u00AB':
    case U'\u2039':
      return Side::opening;
    case U'>':
    case U'\u00BB':
    case U'\u203A':
      return Side::closing;
    default:
      return Side::none;
  }
}

std::string ofCrop(std::string_view utf8) {
  std::u32string text = unicode::scalars(utf8);
  if (std::ranges::none_of(text, [](char32_t c) { return kindOf(c) == Kind::rightToLeft; }))
    return std::string(utf8);
  const std::vector<bool> runs = leftToRightRuns(text);
  placeBrackets(text, runs);
  placeJoinedLamed(text, runs);
  std::string out;
  for (char32_t c : text) out += unicode::toUtf8(c);
  return out;
}

}  // namespace ocr::LogicalOrder
