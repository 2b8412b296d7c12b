#pragma once

// Where the reader makes up for what toolkits report differently, so that
// the rest of it sees one kind of text:
//
// - Offsets count UTF-16 units, while some applications count scalars: a
//   character outside the Basic Multilingual Plane is one rectangle of two
//   units in a text held whole, and one unit in a long text read in windows
//   (whose windows tell which way they count, see TextWindows).
// - Qt's plain text view lays out every paragraph on its own: its character
//   rectangles restart at each paragraph's top, do not move with its
//   scrolling, and are as tall as the view's font while lines may be drawn
//   taller. Its paragraphs are stacked from the start, the first line shown
//   is taken from its vertical scroll bar (ShownText.cpp) and where the lines
//   are drawn from the view's own pixels (DrawnLines).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/lookup/CharacterLocator.h"
#include "app/lookup/DrawnLines.h"
#include "app/lookup/ElementReads.h"
#include "app/lookup/ReaderBasics.h"
#include "app/lookup/TextWindows.h"
#include "platform/Bitmap.h"
#include "platform/Geometry.h"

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

  // The rectangle of the character (one scalar) at an offset.
  std::optional<platform::Rect> characterBox(const Element& element, TextWindows& text, std::int64_t at);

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
      const Element& element, const character_locator::Paragraphs& paragraphs,
      const std::vector<character_locator::Stacked>& stacked, std::int64_t firstLine, std::size_t lines);

  ElementReads& reads_;
  const CaptureScreen& captureScreen_;
};
