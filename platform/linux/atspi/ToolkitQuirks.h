#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Geometry.h"

namespace platform::linux_qt {

// How toolkits depart from what AT-SPI says, and how their answers are
// corrected, in one place. Qt's applications:
// - count text in UTF-16 units where AT-SPI counts Unicode scalars;
// - answer an empty rectangle for a range of one character, and take in the
//   character at a range's end as well;
// - place a right-to-left character's rectangle one width to the right of
//   its glyph (it starts at the caret before it).
// GTK reports a widget it does not map at an "unknown" corner.
namespace quirks {

// Whether a toolkit name (atspi_accessible_get_toolkit_name of the
// application) is Qt's, whose offsets count UTF-16 units.
bool countsUtf16(std::string_view toolkitName);

// Whether extents lie at the corner a toolkit uses for "unknown".
bool unknownPlace(int x, int y);

// Whether the first strong character of a text is written right to left
// (Hebrew or Arabic) rather than left to right.
bool startsRightToLeft(std::u16string_view text);

// A Qt character's rectangle moved onto its glyph, when the character is
// written right to left.
Rect qtCharacterBox(Rect pixels, bool rightToLeft);

// Which characters to ask a Qt application the range extents of, for the
// glyphs of [start, end) (offsets in UTF-16 units of a text of `size`):
// from `first` to `last` inclusive, and, when set, also the character
// `lastGlyph`'s own box moved onto its glyph. `piece` gives the text of a
// range.
struct RangeQuery {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::optional<std::int64_t> lastGlyph;
};
RangeQuery qtRangeQuery(std::int64_t start, std::int64_t end, std::int64_t size, bool wholeTextKnown,
                        const std::function<std::u16string(std::int64_t, std::int64_t)>& piece);

// The union of a range's box with its last glyph's (a character box as Qt
// gives it, before it is moved onto the glyph).
Rect withLastGlyph(Rect range, Rect lastCharacter);

}  // namespace quirks
}  // namespace platform::linux_qt
