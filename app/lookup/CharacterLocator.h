#pragma once

// The character under a point, told from the rectangles of a text's
// characters alone: plain geometry, with no accessibility behind it, so that
// it can be tried on rectangles made up by hand.
//
// Lines run downwards with the offsets. Within a paragraph the line under the
// point is found by halving on the rectangles' heights, then the line's first
// and last characters by halving again, then the character along the line in
// the line's own direction (right to left when its first character lies
// right of its last). Layouts that place every paragraph on its own, their
// rectangles relative to the paragraph, are read by stacking the paragraphs
// one under the other, each as many lines as its rectangles span.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/lookup/DrawnLines.h"
#include "app/lookup/ReaderBasics.h"
#include "app/lookup/TextWindows.h"
#include "platform/Geometry.h"

namespace character_locator {

using Located = ReaderBasics::Located;

// The rectangle (top-left points) of the character at an offset, as the
// toolkit reports it; none when it tells none (or an empty one).
using Boxes = std::function<std::optional<platform::Rect>(std::int64_t)>;

// A point on the seam between two characters or lines still counts for
// either: rectangles are grown by this much on every side.
inline constexpr double seam = 1;

platform::Rect grown(const platform::Rect& r, double by);
platform::Rect moved(platform::Rect r, double dx, double dy);

// Within [start, end) of one paragraph (no line breaks), the character at the
// point, with the paragraph's rectangles moved down by `dy`. Marks and
// joiners without a rectangle of their own are stood in for by the next
// character's.
std::optional<std::int64_t> characterInParagraph(const Boxes& boxes, std::int64_t start, std::int64_t end,
                                                 platform::Point topLeft, double dy);

// One paragraph, without its terminator.
struct Paragraph {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool filled() const { return end > start; }
};

// The paragraphs of a text, read from its start as far as they are needed.
class Paragraphs {
 public:
  // `reach`: how far a paragraph of a long text is followed either way.
  Paragraphs(TextWindows& text, std::int64_t reach) : text_(text), reach_(reach) {}

  // Whole texts list every paragraph; long ones only the first two that hold
  // characters, and no more than `most` paragraphs. False when the text
  // cannot be read.
  bool readOpening(int most);
  // Reads the next paragraph; false when the text cannot be read there.
  bool readNext();
  bool allRead() const { return readTo_ >= text_.size(); }

  std::vector<Paragraph> list;
  // Of `list`, the positions of those that hold characters.
  std::vector<std::size_t> filled;

 private:
  TextWindows& text_;
  std::int64_t reach_;
  std::int64_t readTo_ = 0;
};

// What the rectangles of the first paragraphs tell of the layout.
struct Layout {
  // The first filled paragraph's first rectangle that the toolkit reports
  // (a view may have laid out only the paragraphs near what it shows).
  platform::Rect firstBox;
  // Whether each paragraph's rectangles start again at the same height: the
  // second paragraph's first line no lower than the first paragraph's.
  bool paragraphRelative = false;
};
std::optional<Layout> judgeLayout(const Paragraphs& paragraphs, const Boxes& boxes, int most);

// In a layout whose lines run downwards through the whole text: the character
// under the point. A long text is searched without reading it, except for
// the character found (a point on an empty line finds its line break, which
// is no character).
std::optional<Located> inDownwardText(TextWindows& text, const Paragraphs& paragraphs, const Boxes& boxes,
                                      platform::Point topLeft);

// One paragraph of a paragraph-relative layout, placed on the lines it takes.
struct Stacked {
  std::size_t paragraph = 0;
  std::int64_t firstLine = 0;
  int lines = 1;
  std::optional<double> reportedTop;  // none for an empty paragraph or one not laid out
  bool ink = false;                   // holds a visible character
  // Whether paragraphs above it were counted as one line each without
  // their rectangles being asked (too many to ask): its place holds only
  // where the view shows each of them on one line.
  bool countedAbove = false;
};

// Past the paragraphs stacked from their rectangles, how many more are
// counted, one line each, to reach the first line shown.
inline constexpr int paragraphsCounted = 20000;

// The paragraphs of a paragraph-relative layout from the start, each as many
// lines as its rectangles span, kept from the line `firstLine` on, down to
// `linesShown` lines past it; `reportedHeight` is one line's reported height.
// Beyond `most` paragraphs, those above the first line shown are counted as
// one line each (marked `countedAbove`), up to paragraphsCounted more.
// None when the text cannot be read or the lines shown lie too far down.
std::optional<std::vector<Stacked>> stack(TextWindows& text, Paragraphs& paragraphs, const Boxes& boxes,
                                          std::int64_t firstLine, std::int64_t linesShown, double reportedHeight,
                                          int most);

// The first paragraph's reported top among the stacked ones that have one:
// where the line `firstLine` would be drawn unscrolled.
std::optional<double> reportedTopOf(const std::vector<Stacked>& stacked);

// Whether each stacked line from `firstLine` on holds ink, top down.
std::vector<bool> inkOfLines(const std::vector<Stacked>& stacked, std::int64_t firstLine);

// The character under the point on stacked lines drawn at `placement` (line
// 0 the line `firstLine`);
// `all` are every placement the drawn lines agree with, which bound the
// paragraph's drawn rows. None when the point is on no line holding text.
std::optional<Located> onStackedLines(const Boxes& boxes, const Paragraphs& paragraphs,
                                      const std::vector<Stacked>& stacked, std::int64_t firstLine,
                                      const drawn_lines::Placement& placement,
                                      const std::vector<drawn_lines::Placement>& all,
                                      double reportedHeight, platform::Point topLeft);

// The same, on stacked lines each drawn at a height of its own: line
// `lines.line` (0 the line `firstLine`) is under the point, and `lines.spans`
// tell where each line shown is drawn. None when the point is on no line
// holding text, or on a paragraph that starts above the lines shown.
std::optional<Located> onPiecewiseLines(const Boxes& boxes, const Paragraphs& paragraphs,
                                        const std::vector<Stacked>& stacked, std::int64_t firstLine,
                                        const drawn_lines::Piecewise& lines, double reportedHeight,
                                        platform::Point topLeft);

}  // namespace character_locator
