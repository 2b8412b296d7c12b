#pragma once

// Where the reader makes up for what toolkits report differently, so that
// the rest of it sees one kind of text:
//
// - Offsets count UTF-16 units, while some applications count scalars: a
//   character outside the Basic Multilingual Plane is one rectangle of two
//   units in a text held whole, and one unit in a long text read in windows
//   (whose windows tell which way they count, see TextWindows).
// - A character's box is its own extents, not a range's (Qt answers an empty
//   rectangle for a range of one). Qt's applications place a right-to-left
//   character's box one width beside its glyph and take in the character at
//   a range's end: their boxes are moved onto the glyphs with the text
//   around them, read through the reader's text windows (`qt_quirks`).
// - Qt's plain text view lays out every paragraph on its own: its character
//   rectangles restart at each paragraph's top, do not move with its
//   scrolling, and are as tall as the view's font while lines may be drawn
//   taller. Its paragraphs are stacked from the start, the first line shown
//   is taken from its vertical scroll bar (ShownText.cpp) and where the lines
//   are drawn from the view's own pixels (DrawnLines).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lookup/CharacterLocator.h"
#include "app/lookup/DrawnLines.h"
#include "app/lookup/ElementReads.h"
#include "app/lookup/ReaderBasics.h"
#include "app/lookup/TextWindows.h"
#include "platform/Bitmap.h"
#include "platform/Geometry.h"

// Qt's boxes of its text, and how they are moved onto its glyphs.
namespace qt_quirks {

// Whether a toolkit name (as the application gives it) is Qt's.
bool isQt(std::string_view toolkitName);

// Whether the first strong character of a text is written right to left
// (Hebrew or Arabic) rather than left to right.
bool startsRightToLeft(std::u16string_view text);

// A character's box moved onto its glyph, when the character is written
// right to left (Qt places it where the caret before it stands).
platform::Rect characterBox(platform::Rect box, bool rightToLeft);

// Which characters to ask the range extents of, for the glyphs of
// [start, end) of a text of `size` units: from `first` to `last` inclusive,
// and, when set, also the character `lastGlyph`'s own box moved onto its
// glyph. `piece` gives the text of a range.
struct RangeQuery {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::optional<std::int64_t> lastGlyph;
};
RangeQuery rangeQuery(std::int64_t start, std::int64_t end, std::int64_t size,
                      const std::function<std::u16string(std::int64_t, std::int64_t)>& piece);

// The union of a range's box with its last glyph's (a character's box as Qt
// gives it, before it is moved onto the glyph).
platform::Rect withLastGlyph(platform::Rect range, platform::Rect lastCharacter);

}  // namespace qt_quirks

class ToolkitQuirks {
 public:
  using Element = platform::AXElement;
  using Located = ReaderBasics::Located;
  // A picture of part of the main display (top-left points, one pixel a
  // point) without this process's windows; none when it cannot be read.
  using CaptureScreen = std::function<std::optional<platform::Bitmap>(const platform::Rect&)>;

  ToolkitQuirks(ElementReads& reads, const CaptureScreen& captureScreen)
      : reads_(reads), captureScreen_(captureScreen) {}

  // The character of the element's text under a top-left point. The
  // toolkit's own answer counts when the rectangle of the character it names
  // holds the point; otherwise the character is searched for among the
  // character rectangles. When the view's lines are known and none is surely
  // under the point, `text.noLineSure` is set.
  std::optional<Located> characterAt(const Element& element, TextWindows& text, platform::Point topLeft);

  // The box of the glyph of the character (one scalar) at an offset, and of
  // the glyphs of a range (top-left points), only with a width and height
  // above 0. A range of one character is that character's box.
  std::optional<platform::Rect> characterBox(const Element& element, TextWindows& text, std::int64_t at);
  std::optional<platform::Rect> rangeBox(const Element& element, TextWindows& text, platform::TextRange range);

  // Of a text view: the first line it shows (the value of its vertical
  // scroll bar; 0 without one) and where its text is drawn (its frame
  // without its border and scroll bars), in top-left points.
  struct ShownText {
    std::int64_t firstLine = 0;
    std::optional<platform::Rect> area;
  };
  ShownText shownText(const Element& element);

  // Which rows of the screen within `area` hold ink and where across (screen
  // columns), from the top row down; none when the screen cannot be read.
  std::optional<std::vector<drawn_lines::InkRow>> inkRowsIn(const platform::Rect& area);

 private:
  character_locator::Boxes boxesOf(const Element& element, TextWindows& text);
  // In a view that lays out each paragraph on its own: the character on the
  // drawn line under the point; none when no line is surely there.
  std::optional<Located> onParagraphRelativeLines(const Element& element, TextWindows& text,
                                                  character_locator::Paragraphs& paragraphs,
                                                  const platform::Rect& firstBox, platform::Point topLeft);
  // Where the characters of each line shown lie across, for the lines of
  // paragraphs of one line; none for the others.
  std::vector<std::optional<drawn_lines::Expected::Across>> acrossOfLines(
      const Element& element, TextWindows& text, const character_locator::Paragraphs& paragraphs,
      const std::vector<character_locator::Stacked>& stacked, std::int64_t firstLine, std::size_t lines);

  // Whether the element's application is built with Qt.
  bool qt(const Element& element) { return qt_quirks::isQt(reads_.toolkitName(element)); }
  // How many units the character at an offset takes: two for a pair of
  // surrogates, where the text counts UTF-16 units and reading it costs
  // nothing more (held whole, or read in windows already for Qt's boxes).
  static std::int64_t unitsAt(TextWindows& text, std::int64_t at, bool qt);

  ElementReads& reads_;
  const CaptureScreen& captureScreen_;
};
