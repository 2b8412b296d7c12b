/*
 * Checks that a point on screen maps to the right UTF-16 offset when the only geometry available
 * is one optional rectangle per character. A small layout model turns a text into those
 * rectangles, and an adapter serves them to the locator as a lookup function. The tests go from
 * one wrapped paragraph, to paragraphs running downwards, to paragraphs that all report the same
 * top and must be stacked onto drawn lines. The multi-paragraph paths keep one order: read the
 * opening paragraphs, judge or stack the layout, then look up the point.
 */
#include "app/lookup/CharacterLocator.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "unicode/Text.h"

namespace {

namespace locator = character_locator;
using platform::Point;
using platform::Rect;

// How a made-up view lays out a text: fixed-width characters, `perLine` to a
// line, paragraphs ending at '\n' (whose break has a rectangle of its own
// after the paragraph's last character). Offsets listed in `unboxed` (marks,
// joiners) get no rectangle and take no room.
struct View {
  double left = 10;
  double top = 20;
  double width = 8;
  double height = 16;
  double gap = 0;  // between lines
  int perLine = 10;
  // Mirrors only the columns; offsets stay in reading order, so column 0 is the rightmost place.
  bool rightToLeft = false;
  // Every paragraph's rectangles start again at `top`.
  bool paragraphRelative = false;
  // UTF-16 offsets into the text, not columns.
  std::set<std::int64_t> unboxed{};

  double lineTop(int line) const { return top + line * (height + gap); }
  double columnLeft(int column) const {
    // With the defaults, right-to-left column 0 starts at x = 10 + 9 * 8 = 82 and column 9 at x =
    // 10.
    return rightToLeft ? left + (perLine - column - 1) * width : left + column * width;
  }
  // The middle of a character's place.
  Point at(int line, int column) const { return {columnLeft(column) + width / 2, lineTop(line) + height / 2}; }

  // Gives one entry per UTF-16 unit, so an index into the result is also an offset into the text.
  std::vector<std::optional<Rect>> boxes(std::u16string_view text) const {
    std::vector<std::optional<Rect>> out;
    int line = 0;
    int column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (unboxed.contains(std::int64_t(i))) {
        // The empty entry keeps later indexes aligned with their offsets; the column does not
        // advance, so the next character takes this place.
        out.push_back(std::nullopt);
        continue;
      }
      if (column == perLine) {
        column = 0;
        ++line;
      }
      out.push_back(Rect{columnLeft(column), lineTop(line), width, height});
      ++column;
      if (text[i] == u'\n') {
        column = 0;
        line = paragraphRelative ? 0 : line + 1;
      }
    }
    return out;
  }
};

// Captures the vector by reference, so it must outlive the returned function.
locator::Boxes boxesOf(const std::vector<std::optional<Rect>>& boxes) {
  return [&boxes](std::int64_t at) -> std::optional<Rect> {
    // Checked while still signed: a negative offset cast to size_t would become a huge index.
    if (at < 0 || at >= std::ssize(boxes)) return std::nullopt;
    return boxes[std::size_t(at)];
  };
}

TEST(CharacterLocatorTest, FindsTheCharacterOfAParagraphFromItsRectangles) {
  // 25 characters: lines of 10, 10 and 5.
  const std::u16string text = u"abcdefghijklmnopqrstuvwxy";
  const struct {
    const char* what;
    View view;
    Point point;
    double dy;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"left to right, second line", View{}, View{}.at(1, 3), 0, 13},
      {"right to left, second line", View{.rightToLeft = true}, View{.rightToLeft = true}.at(1, 3), 0, 13},
      {"left to right, first line's first", View{}, View{}.at(0, 0), 0, 0},
      {"right to left, last line's last", View{.rightToLeft = true}, View{.rightToLeft = true}.at(2, 4), 0, 24},
      {"past a short last line's end: its last", View{}, View{}.at(2, 8), 0, 24},
      {"past a short right-to-left line's end: its last", View{.rightToLeft = true},
       View{.rightToLeft = true}.at(2, 8), 0, 24},
      {"on the seam between two lines", View{}, {View{}.at(1, 3).x, View{}.lineTop(1)}, 0, 13},
      {"between lines wider apart than the seam", View{.gap = 6},
       {View{}.at(1, 3).x, View{.gap = 6}.lineTop(1) - 3}, 0, std::nullopt},
      {"above the paragraph", View{}, {View{}.at(0, 3).x, View{}.top - 5}, 0, std::nullopt},
      {"below the paragraph", View{}, {View{}.at(0, 3).x, View{}.lineTop(3) + 5}, 0, std::nullopt},
      {"rectangles moved down by the paragraph's shift", View{}, {View{}.at(1, 3).x, View{}.at(1, 3).y + 100}, 100,
       13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto boxes = c.view.boxes(text);
    EXPECT_EQ(locator::characterInParagraph(boxesOf(boxes), 0, std::ssize(text), c.point, c.dy), c.expected);
  }
}

TEST(CharacterLocatorTest, CharactersWithoutRectanglesAreStoodInForByTheNext) {
  // A mark after 'c' (offset 3) and one after 'm' (offset 14) have no place
  // of their own: the line is "abcdefghij", then "klmnopq...".
  const std::u16string text = u"abc\u05B0defghijklm\u05B0nopqrstu";
  const View view{.unboxed = {3, 14}};
  const auto boxes = view.boxes(text);
  const auto find = [&](Point p) { return locator::characterInParagraph(boxesOf(boxes), 0, std::ssize(text), p, 0); };
  EXPECT_EQ(find(view.at(0, 2)), 2);   // 'c'
  EXPECT_EQ(find(view.at(0, 3)), 4);   // 'd', right after the mark
  EXPECT_EQ(find(view.at(1, 2)), 13);  // 'm'
  // Column 3 of the second line is offset 15, not 14: the mark at 14 uses up an offset but no
  // column.
  EXPECT_EQ(find(view.at(1, 3)), 15);  // 'n'
  // The second line's ten placed characters span offsets 11 to 21, one more offset than columns
  // because of the mark.
  EXPECT_EQ(find(view.at(1, 9)), 21);  // 'u', the last
}

// Reads the opening paragraphs, judges the layout and finds the character in
// a layout whose lines run downwards.
std::optional<locator::Located> downward(TextWindows& text, const std::vector<std::optional<Rect>>& boxes, Point p,
                                         bool* paragraphRelative = nullptr) {
  locator::Paragraphs paragraphs(text, ReaderBasics::paragraphReach);
  if (!paragraphs.readOpening(ReaderBasics::paragraphsStacked)) return std::nullopt;
  const auto layout = locator::judgeLayout(paragraphs, boxesOf(boxes), ReaderBasics::paragraphsStacked);
  if (!layout) return std::nullopt;
  // Written only once a layout has been judged; on the earlier returns the caller's value stays as
  // it was.
  if (paragraphRelative) *paragraphRelative = layout->paragraphRelative;
  return locator::inDownwardText(text, paragraphs, boxesOf(boxes), p);
}

TEST(CharacterLocatorTest, ParagraphsRunningDownwardsAreFoundWholeOrInWindows) {
  // Paragraphs of 12, 4 and 3 characters: lines 0-1, 2, 3 (an empty one at 4), 5.
  const std::u16string text = u"abcdefghijkl\nmnop\nqrs\n\ntuv";
  const View view;
  const auto boxes = view.boxes(text);
  // Ranges arrive in UTF-16 units and the text goes back as UTF-8, while the located offsets are
  // still expected in UTF-16 units.
  const auto fetch = [&text](platform::TextRange r) -> std::optional<std::string> {
    return unicode::toUtf8(std::u16string_view(text).substr(std::size_t(r.location), std::size_t(r.length)));
  };
  const struct {
    const char* what;
    Point point;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"first paragraph's second line", view.at(1, 1), 11},
      {"second paragraph", view.at(2, 2), 15},
      {"third paragraph", view.at(3, 0), 18},
      {"on the empty line", view.at(4, 0), std::nullopt},
      {"last paragraph", view.at(5, 2), 25},
      {"below the text", {view.at(0, 0).x, view.lineTop(7)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextWindows whole(text);
    // Starts as true so that the check for false passes only if the layout was really judged.
    bool relative = true;
    const auto found = downward(whole, boxes, c.point, &relative);
    EXPECT_FALSE(relative);
    EXPECT_EQ(found ? std::optional(found->index) : std::nullopt, c.expected);
    if (found) {
      // These rectangles already lie where the text is drawn, so nothing has to be moved.
      EXPECT_EQ(found->shift, Point(0, 0));
    }
    // The same text read in windows of 4 units.
    TextWindows windows(fetch, std::ssize(text), 4);
    const auto inWindows = downward(windows, boxes, c.point);
    EXPECT_EQ(inWindows ? std::optional(inWindows->index) : std::nullopt, c.expected);
  }
}

// All paragraphs overlap at the view's top, so a rectangle alone cannot tell them apart; the drawn
// line under the point has to pick the paragraph first.
TEST(CharacterLocatorTest, ParagraphRelativeRectanglesAreStackedOntoTheDrawnLines) {
  // Every paragraph reported from the view's top: paragraph 0 takes lines 0-1,
  // 1 line 2, 2 (empty) line 3, 3 line 4.
  const std::u16string text = u"abcdefghijkl\nmnop\n\nqrs";
  const View view{.paragraphRelative = true};
  const auto boxes = view.boxes(text);
  TextWindows whole(text);
  locator::Paragraphs paragraphs(whole, ReaderBasics::paragraphReach);
  ASSERT_TRUE(paragraphs.readOpening(ReaderBasics::paragraphsStacked));
  const auto layout = locator::judgeLayout(paragraphs, boxesOf(boxes), ReaderBasics::paragraphsStacked);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->paragraphRelative);

  const struct {
    const char* what;
    std::int64_t firstLine;  // the first line shown
    // The top of the first line shown, then the height of a drawn row.
    drawn_lines::Placement drawn;
    Point point;
    std::optional<std::int64_t> expected;
    double shift;
  } cases[] = {
      {"first paragraph's second line", 0, {20, 16}, {view.at(0, 1).x, 20 + 16 + 8}, 11, 0},
      {"second paragraph", 0, {20, 16}, {view.at(0, 2).x, 20 + 32 + 8}, 15, 32},
      {"last paragraph", 0, {20, 16}, {view.at(0, 1).x, 20 + 64 + 8}, 20, 64},
      {"lines drawn taller than reported", 0, {20, 20}, {view.at(0, 2).x, 20 + 40 + 10}, 15, 40},
      {"scrolled two lines down", 2, {20, 16}, {view.at(0, 2).x, 20 + 8}, 15, 0},
      {"on the empty paragraph", 0, {20, 16}, {view.at(0, 0).x, 20 + 48 + 8}, std::nullopt, 0},
      {"above the first line shown", 0, {20, 16}, {view.at(0, 0).x, 10}, std::nullopt, 0},
      {"below the last paragraph", 0, {20, 16}, {view.at(0, 0).x, 20 + 80 + 8}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto stacked = locator::stack(whole, paragraphs, boxesOf(boxes), c.firstLine, 10, view.height,
                                        ReaderBasics::paragraphsStacked);
    ASSERT_TRUE(stacked);
    // Each paragraph's first rectangle starts at the view's top, whichever line is shown first.
    EXPECT_EQ(locator::reportedTopOf(*stacked), view.top);
    const auto found = locator::onStackedLines(boxesOf(boxes), paragraphs, *stacked, c.firstLine, c.drawn,
                                               {c.drawn}, view.height, c.point);
    EXPECT_EQ(found ? std::optional(found->index) : std::nullopt, c.expected);
    if (found) {
      EXPECT_EQ(found->shift, Point(0, c.shift));
      ASSERT_TRUE(found->drawnRows);
      // The paragraph's drawn rows hold the point.
      EXPECT_LE(found->drawnRows->first, c.point.y);
      // Strict, unlike the check on the upper edge: a point exactly on the lower edge belongs to
      // the next row.
      EXPECT_GT(found->drawnRows->second, c.point.y);
    }
  }
}

TEST(CharacterLocatorTest, StackingCountsWrappedLinesAndInk) {
  const std::u16string text = u"abcdefghijklmnopqrstuvw\n \n\nxy";
  const View view{.paragraphRelative = true};
  const auto boxes = view.boxes(text);
  TextWindows whole(text);
  locator::Paragraphs paragraphs(whole, ReaderBasics::paragraphReach);
  ASSERT_TRUE(paragraphs.readOpening(ReaderBasics::paragraphsStacked));
  const auto stacked =
      locator::stack(whole, paragraphs, boxesOf(boxes), 0, 10, view.height, ReaderBasics::paragraphsStacked);
  ASSERT_TRUE(stacked);
  ASSERT_EQ(stacked->size(), 4u);
  EXPECT_EQ((*stacked)[0].lines, 3);  // 23 characters, 10 to a line
  EXPECT_EQ((*stacked)[1].firstLine, 3);
  // The space and the empty paragraph take one line each, 3 and 4, although neither shows
  // anything.
  EXPECT_EQ((*stacked)[3].firstLine, 5);
  // A space is no ink, nor is an empty paragraph.
  EXPECT_EQ(locator::inkOfLines(*stacked, 0), (std::vector<bool>{true, true, true, false, false, true}));
  EXPECT_EQ(locator::inkOfLines(*stacked, 2), (std::vector<bool>{true, false, false, true}));
}

}  // namespace
