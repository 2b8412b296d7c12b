#include "platform/linux/atspi/ToolkitQuirks.h"

#include <algorithm>
#include <climits>

namespace platform::linux_qt::quirks {

bool countsUtf16(std::string_view toolkitName) {
  return toolkitName.size() >= 2 && (toolkitName[0] == 'q' || toolkitName[0] == 'Q') &&
         (toolkitName[1] == 't' || toolkitName[1] == 'T');
}

bool unknownPlace(int x, int y) { return x <= INT_MIN / 2 || y <= INT_MIN / 2; }

bool startsRightToLeft(std::u16string_view text) {
  for (const char16_t c : text) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFF)) return true;
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c < 0x0590)) return false;
  }
  return false;
}

Rect qtCharacterBox(Rect pixels, bool rightToLeft) {
  if (rightToLeft) pixels.x -= pixels.width;
  return pixels;
}

RangeQuery qtRangeQuery(std::int64_t start, std::int64_t end, std::int64_t size, bool wholeTextKnown,
                        const std::function<std::u16string(std::int64_t, std::int64_t)>& piece) {
  const auto clamp = [&](std::int64_t offset) { return std::clamp<std::int64_t>(offset, 0, size); };
  // The character at the range's end is taken in as well.
  RangeQuery query{clamp(start), std::max(clamp(start), clamp(end) - (end > start ? 1 : 0)), std::nullopt};
  // Each right-to-left character's rectangle lies where the character
  // before it is drawn: the range one character on covers the glyphs of
  // this one, so a ring no longer cuts off its last letter. A terminator at
  // the range's end stays out: the next paragraph's first character would
  // stretch the frame down a line. Of a long text only the range's ends are
  // read: its last units and its first strong character (looked for among
  // the first few).
  constexpr std::int64_t looked = 64;
  const std::u16string tail = piece(std::max(start, end - 2), end);
  std::int64_t contentEnd = end;
  for (auto i = tail.size(); i > 0 && contentEnd > start; --i) {
    const char16_t c = tail[i - 1];
    if (c != u'\n' && c != u'\r' && c != u'\u2029') break;
    --contentEnd;
  }
  if (contentEnd < start + 2 ||
      !startsRightToLeft(piece(start, wholeTextKnown ? contentEnd : std::min(contentEnd, start + looked)))) {
    return query;
  }
  query.first = clamp(start + 1);
  if (contentEnd < size) {
    query.last = clamp(contentEnd);
  } else {
    // At the text's end there is no character after the last one to stand
    // for its glyph: its own rectangle, moved onto the glyph, is added.
    query.last = clamp(contentEnd - 1);
    query.lastGlyph = clamp(contentEnd - 1);
  }
  return query;
}

Rect withLastGlyph(Rect range, Rect lastCharacter) {
  const Rect one = qtCharacterBox(lastCharacter, true);
  if (one.width <= 0 || one.height <= 0) return range;
  if (range.width <= 0 || range.height <= 0) return one;
  const double left = std::min(range.x, one.x);
  const double top = std::min(range.y, one.y);
  const double right = std::max(range.x + range.width, one.x + one.width);
  const double bottom = std::max(range.y + range.height, one.y + one.height);
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace platform::linux_qt::quirks
