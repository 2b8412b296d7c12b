#include "app/lookup/ToolkitQuirks.h"

#include <algorithm>
#include <cmath>

#include "app/lookup/DrawnLines.h"

using platform::Point;
using platform::Rect;
namespace locator = character_locator;

namespace {

std::optional<Rect> glyphsBox(std::optional<Rect> box) {
  if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
  return box;
}

}  // namespace

std::int64_t ToolkitQuirks::unitsAt(TextWindows& text, std::int64_t at, bool qt) {
  // A long text in an application that counts scalars is not read for this:
  // its offsets count a scalar as one.
  if (!text.isWhole() && !qt) return 1;
  if (at + 1 >= text.size()) return 1;
  const auto cell = text.at(at);
  return cell && (*cell & 0xFC00) == 0xD800 ? 2 : 1;
}

std::optional<Rect> ToolkitQuirks::characterBox(const Element& element, TextWindows& text, std::int64_t at) {
  if (at < 0 || at >= text.size()) return std::nullopt;
  auto box = reads_.characterExtents(element, at);
  if (box && qt(element)) {
    const auto character = text.slice(at, at + unitsAt(text, at, true));
    *box = qt_quirks::characterBox(*box, character && qt_quirks::startsRightToLeft(*character));
  }
  return glyphsBox(box);
}

std::optional<Rect> ToolkitQuirks::rangeBox(const Element& element, TextWindows& text, platform::TextRange range) {
  if (range.location < 0 || range.length < 0) return std::nullopt;
  const std::int64_t size = text.size();
  const std::int64_t start = std::min(range.location, size);
  const std::int64_t end = std::min(range.location + range.length, size);
  const bool qtBoxes = qt(element);
  if (end > start && end - start == unitsAt(text, start, qtBoxes)) return characterBox(element, text, start);
  if (!qtBoxes) return glyphsBox(reads_.rangeExtents(element, {start, end - start}));
  // The range's text is at hand: the reader has read it, or the windows
  // around the character it stands for.
  const auto query = qt_quirks::rangeQuery(start, end, size, [&](std::int64_t from, std::int64_t to) {
    return text.slice(from, to).value_or(std::u16string());
  });
  auto box = reads_.rangeExtents(element, {query.first, query.last - query.first});
  if (box && query.lastGlyph) {
    if (const auto glyph = reads_.characterExtents(element, *query.lastGlyph)) {
      *box = qt_quirks::withLastGlyph(*box, *glyph);
    }
  }
  return glyphsBox(box);
}

locator::Boxes ToolkitQuirks::boxesOf(const Element& element, TextWindows& text) {
  return [this, &element, &text](std::int64_t at) { return characterBox(element, text, at); };
}

std::optional<ToolkitQuirks::Located> ToolkitQuirks::characterAt(const Element& element, TextWindows& text,
                                                                 Point topLeft) {
  const auto length = text.size();
  if (length == 0) return std::nullopt;
  if (const auto index = reads_.indexAtPoint(element, topLeft)) {
    const std::int64_t at = std::min<std::int64_t>(*index, length - 1);
    const auto box = characterBox(element, text, at);
    if (!box || locator::grown(*box, locator::seam).contains(topLeft)) return Located{at, {0, 0}, std::nullopt};
  }
  locator::Paragraphs paragraphs(text, ReaderBasics::paragraphReach);
  if (!paragraphs.readOpening(ReaderBasics::paragraphsStacked) || paragraphs.filled.empty()) return std::nullopt;
  const locator::Boxes boxes = boxesOf(element, text);
  const auto layout = locator::judgeLayout(paragraphs, boxes, ReaderBasics::paragraphsStacked);
  if (!layout) return std::nullopt;
  if (!layout->paragraphRelative) return locator::inDownwardText(text, paragraphs, boxes, topLeft);
  // From here on the view's lines are known: a point on none of them surely
  // reads nothing.
  auto located = onParagraphRelativeLines(element, text, paragraphs, layout->firstBox, topLeft);
  if (!located) text.noLineSure = true;
  return located;
}

namespace {

// The pitches a drawn line may have, and how far down the view is looked at.
struct Reach {
  double areaTop = 0;
  double lowestPitch = 0;
  double highestPitch = 0;
  double lookedTo = 0;
  std::int64_t linesShown = 0;
};

Reach reachOf(const ToolkitQuirks::ShownText& shown, const Rect& firstBox, Point topLeft) {
  const double reportedHeight = firstBox.height;
  Reach r;
  r.areaTop = shown.area ? shown.area->minY() : firstBox.minY();
  const double areaBottom = shown.area ? shown.area->maxY() : topLeft.y + 2 * reportedHeight;
  // From three quarters of the reported height to nearly twice it.
  r.lowestPitch = std::floor(0.75 * reportedHeight);
  r.highestPitch = std::ceil(1.75 * reportedHeight);
  // The picture reaches two lines below the point, so that the line after
  // the point's bounds it too.
  r.lookedTo = std::min(areaBottom, topLeft.y + 2 * r.highestPitch + 2);
  r.linesShown = std::int64_t(std::ceil((r.lookedTo - r.areaTop) / r.lowestPitch)) + 2;
  return r;
}

}  // namespace

// Such a view scrolls by whole lines: its vertical scroll bar counts the
// lines above the first one shown, and every rectangle it reports sits that
// many pixels higher than it would unscrolled, each paragraph's first line at
// the same height. Its rectangles are as tall as the view's font, while a
// line is drawn as tall as the faces that draw it (a fallback face for
// letters the font lacks), so where the lines really are is taken from the
// pixels of the view when the screen can be read.
std::optional<ToolkitQuirks::Located> ToolkitQuirks::onParagraphRelativeLines(const Element& element,
                                                                              TextWindows& text,
                                                                              locator::Paragraphs& paragraphs,
                                                                              const Rect& firstBox, Point topLeft) {
  const ShownText shown = shownText(element);
  if (shown.area && !locator::grown(*shown.area, locator::seam).contains(topLeft)) return std::nullopt;
  const double reportedHeight = firstBox.height;
  if (!(reportedHeight > 0)) return std::nullopt;
  const Reach reach = reachOf(shown, firstBox, topLeft);
  const locator::Boxes boxes = boxesOf(element, text);
  const auto stacked = locator::stack(text, paragraphs, boxes, shown.firstLine, reach.linesShown, reportedHeight,
                                      ReaderBasics::paragraphsStacked);
  if (!stacked) return std::nullopt;
  const auto reportedTop = locator::reportedTopOf(*stacked);
  if (!reportedTop) return std::nullopt;
  // The first line shown would be where every paragraph's first line is
  // reported, had the view not scrolled.
  drawn_lines::Placement placement{*reportedTop + double(shown.firstLine), reportedHeight};
  std::vector<drawn_lines::Placement> agreeing{placement};
  const auto rows =
      shown.area ? inkRowsIn({shown.area->x, reach.areaTop, shown.area->width, reach.lookedTo - reach.areaTop})
                 : std::nullopt;
  // Paragraphs counted rather than asked above the lines shown are taken
  // as placed only when the drawn lines confirm them, line by line.
  const bool counted = stacked->front().countedAbove;
  if (counted && !rows) return std::nullopt;
  if (rows) {
    const std::vector<bool> flags = drawn_lines::inkFlags(*rows);
    drawn_lines::Expected expected;
    expected.holdsInk = locator::inkOfLines(*stacked, shown.firstLine);
    expected.nearTop = placement.top;
    expected.lowestPitch = reach.lowestPitch;
    expected.highestPitch = reach.highestPitch;
    // Where the reported lines agree with the ink down to the point's line,
    // and the point is on letters, they are taken as they are: lines further
    // down may be drawn at a pitch of their own (letters of a taller face).
    const double firstRow = std::floor(reach.areaTop);
    const auto pointRow = std::size_t(std::max(0.0, std::floor(topLeft.y) - firstRow));
    const bool onLetters = pointRow < flags.size() && flags[pointRow];
    std::optional<int> evenLine;
    if (onLetters && drawn_lines::agrees(flags, firstRow, expected, placement, topLeft.y)) {
      evenLine = int(std::floor((topLeft.y - placement.top) / placement.pitch));
    } else {
      const auto fitted = drawn_lines::fit(flags, firstRow, expected);
      evenLine = fitted.lineAt(topLeft.y);
      if (evenLine) {
        // Of the placements that agree, the middle one places the line; the
        // paragraph's rows are those of every one (none takes in another
        // line's letters).
        placement = fitted.placements[fitted.placements.size() / 2];
        agreeing = fitted.placements;
      }
    }
    // Lines of one face are evenly spaced, but a line that holds letters of
    // a taller face (a fallback for another script, an emoji) is drawn
    // taller: the lines are cut again each at a height of its own, with
    // where each line's characters lie across telling neighbours apart. Two
    // sure answers that differ read nothing.
    expected.across = acrossOfLines(element, text, paragraphs, *stacked, shown.firstLine, expected.holdsInk.size());
    // Qt places the rectangle of a character at the edge of a run of the
    // other direction (digits in a Hebrew line) up to a character off.
    expected.acrossSlack = 3 + 0.6 * reportedHeight;
    const auto cut = drawn_lines::piecewise(*rows, firstRow, expected, topLeft.y);
    if (evenLine && cut.line && *evenLine != *cut.line) return std::nullopt;
    if (counted && !cut.line) return std::nullopt;
    if (!evenLine) {
      if (!cut.line) return std::nullopt;
      auto located = locator::onPiecewiseLines(boxes, paragraphs, *stacked, shown.firstLine, cut, reportedHeight,
                                               topLeft);
      if (located && shown.area && located->drawnRows) {
        located->drawnRows->first = std::max(located->drawnRows->first, reach.areaTop);
        located->drawnRows->second = std::min(located->drawnRows->second, shown.area->maxY());
      }
      return located;
    }
  }
  auto located = locator::onStackedLines(boxes, paragraphs, *stacked, shown.firstLine, placement, agreeing,
                                         reportedHeight, topLeft);
  // What lies outside the view is not drawn.
  if (located && shown.area && located->drawnRows) {
    located->drawnRows->first = std::max(located->drawnRows->first, reach.areaTop);
    located->drawnRows->second = std::min(located->drawnRows->second, shown.area->maxY());
  }
  return located;
}

std::vector<std::optional<drawn_lines::Expected::Across>> ToolkitQuirks::acrossOfLines(
    const Element& element, TextWindows& text, const locator::Paragraphs& paragraphs,
    const std::vector<locator::Stacked>& stacked, std::int64_t firstLine, std::size_t lines) {
  std::vector<std::optional<drawn_lines::Expected::Across>> across;
  for (const locator::Stacked& p : stacked) {
    for (int l = 0; l < p.lines && across.size() < lines; ++l) {
      if (p.firstLine + l < firstLine) continue;
      std::optional<drawn_lines::Expected::Across> here;
      const locator::Paragraph& paragraph = paragraphs.list[p.paragraph];
      // A paragraph of one line: its whole range's rectangle is the line's.
      if (p.lines == 1 && p.ink && p.reportedTop) {
        if (const auto bounds = rangeBox(element, text, {paragraph.start, paragraph.end - paragraph.start})) {
          here = drawn_lines::Expected::Across{bounds->minX(), bounds->maxX()};
        }
      }
      across.push_back(here);
    }
  }
  return across;
}

namespace qt_quirks {

bool isQt(std::string_view toolkitName) {
  return toolkitName.size() >= 2 && (toolkitName[0] == 'q' || toolkitName[0] == 'Q') &&
         (toolkitName[1] == 't' || toolkitName[1] == 'T');
}

bool startsRightToLeft(std::u16string_view text) {
  for (const char16_t c : text) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFF)) return true;
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c < 0x0590)) return false;
  }
  return false;
}

Rect characterBox(Rect box, bool rightToLeft) {
  if (rightToLeft) box.x -= box.width;
  return box;
}

RangeQuery rangeQuery(std::int64_t start, std::int64_t end, std::int64_t size,
                      const std::function<std::u16string(std::int64_t, std::int64_t)>& piece) {
  const auto clamp = [&](std::int64_t offset) { return std::clamp<std::int64_t>(offset, 0, size); };
  // The character at the range's end is taken in as well.
  RangeQuery query{clamp(start), std::max(clamp(start), clamp(end) - (end > start ? 1 : 0)), std::nullopt};
  // Each right-to-left character's box lies where the character before it
  // is drawn: the range one character on covers the glyphs of this one, so
  // a ring no longer cuts off its last letter. A terminator at the range's
  // end stays out: the next paragraph's first character would stretch the
  // frame down a line.
  const std::u16string tail = piece(std::max(start, end - 2), end);
  std::int64_t contentEnd = end;
  for (auto i = tail.size(); i > 0 && contentEnd > start; --i) {
    const char16_t c = tail[i - 1];
    if (c != u'\n' && c != u'\r' && c != u'\u2029') break;
    --contentEnd;
  }
  if (contentEnd < start + 2 || !startsRightToLeft(piece(start, contentEnd))) {
    return query;
  }
  query.first = clamp(start + 1);
  if (contentEnd < size) {
    query.last = clamp(contentEnd);
  } else {
    // At the text's end there is no character after the last one to stand
    // for its glyph: its own box, moved onto the glyph, is added.
    query.last = clamp(contentEnd - 1);
    query.lastGlyph = clamp(contentEnd - 1);
  }
  return query;
}

Rect withLastGlyph(Rect range, Rect lastCharacter) {
  const Rect one = characterBox(lastCharacter, true);
  if (one.width <= 0 || one.height <= 0) return range;
  if (range.width <= 0 || range.height <= 0) return one;
  const double left = std::min(range.x, one.x);
  const double top = std::min(range.y, one.y);
  const double right = std::max(range.x + range.width, one.x + one.width);
  const double bottom = std::max(range.y + range.height, one.y + one.height);
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace qt_quirks
