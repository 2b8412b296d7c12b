#pragma once

// Where a text view draws its lines, told from the view's own pixels.
//
// Some toolkits report a line's rectangle at the height of the view's font,
// while the line is drawn at the height of the face that actually draws it
// (a fallback face for letters the view's font lacks), so lines stacked from
// the reported heights drift away from the drawn ones. The rows of a picture
// of the view that hold ink show where the lines really are: every run of
// inked rows lies inside one line, every line that holds a visible character
// has ink, and an empty line has none. Each placement of evenly spaced lines
// that agrees with that is kept; a point is placed on a line only when every
// such placement puts it on the same one.

#include <optional>
#include <vector>

#include "platform/Bitmap.h"

namespace drawn_lines {

// Which rows of a picture hold ink: at least two pixels far from the row's
// own background (its most common colour), so that a highlighted line's
// letters count and a one-pixel caret does not.
std::vector<bool> inkRows(const platform::Bitmap& picture);

// A row's ink and where it lies across: the columns of its first and last
// inked pixels (picture columns), when the row holds ink.
struct InkRow {
  bool ink = false;
  int left = 0;
  int right = 0;
};
std::vector<InkRow> inkAcross(const platform::Bitmap& picture);
std::vector<bool> inkFlags(const std::vector<InkRow>& rows);

// Evenly spaced lines: line i runs from top + i * pitch to top + (i + 1) *
// pitch (the same units as the rows, top-left, y downwards).
struct Placement {
  double top = 0;
  double pitch = 0;
  bool operator==(const Placement&) const = default;
};

struct Fit {
  // Every placement that agrees with the ink, on the search's grid.
  std::vector<Placement> placements;

  // The line (counted from the first line fitted) under a height, when every
  // placement puts the height on the same line; none otherwise.
  std::optional<int> lineAt(double y) const;
};

// The lines to fit, from the first one the view shows.
struct Expected {
  // Whether each line holds a visible character; lines past the list are
  // taken as empty (below the text's end).
  std::vector<bool> holdsInk;
  // Where the first line's top is thought to be, and the pitch range to try.
  // The top is looked for within half a pitch either side.
  double nearTop = 0;
  double lowestPitch = 0;
  double highestPitch = 0;
  // Where each line's characters lie across (the columns of the ink rows),
  // when known: no ink of the line lies further out than a few pixels.
  struct Across {
    double left = 0;
    double right = 0;
  };
  std::vector<std::optional<Across>> across;
  // How far a line's ink may reach out beyond its characters' rectangles
  // (overhanging letters, smoothing, a caret at the line's end, a toolkit
  // that places a character of a run of the other direction a character
  // off).
  double acrossSlack = 3;
};

// Whether one placement agrees with the ink of the rows above `untilRow`:
// the lines that end above it are checked, and no run of ink reaching above
// it crosses a line's edge or lies on an empty line.
bool agrees(const std::vector<bool>& rows, double firstRow, const Expected& expected, const Placement& placement,
            double untilRow);

// `rows` are the ink flags of rows firstRow, firstRow + 1, ...
Fit fit(const std::vector<bool>& rows, double firstRow, const Expected& expected);

// Lines that each have a height of their own (a line holding letters of a
// taller face is drawn taller than its neighbours), on whole rows, each
// between the lowest and the highest pitch: every run of ink lies inside
// one line and no two of a line's runs lie far apart, a line that holds ink
// has some and an empty one none, and no ink lies across further out than
// the line's characters. Every way of cutting the rows into such lines from
// near the first line's top down to the last row is kept.
struct Piecewise {
  // The line under the height asked about, when every way puts it on the
  // same one.
  std::optional<int> line;
  // Of each line from the first one down to the one under that height (or
  // as far as any way reaches it): its highest top and lowest bottom among
  // the ways, in rows.
  std::vector<std::pair<double, double>> spans;
};
Piecewise piecewise(const std::vector<InkRow>& rows, double firstRow, const Expected& expected, double y);

}  // namespace drawn_lines
