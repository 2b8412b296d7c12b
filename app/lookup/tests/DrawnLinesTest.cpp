#include "app/lookup/DrawnLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using drawn_lines::Expected;

// The ink rows of a view whose lines are `pitch` apart from `top`, each
// line's letters from `above` to `below` rows inside it; lines listed in
// `empty` have none. `rows` rows from row 0.
std::vector<bool> drawn(double top, double pitch, int lines, int rows, std::vector<int> empty = {}, int above = 4,
                        int below = 4) {
  std::vector<bool> ink(std::size_t(rows), false);
  for (int i = 0; i < lines; ++i) {
    if (std::find(empty.begin(), empty.end(), i) != empty.end()) continue;
    const int first = int(top + i * pitch) + above;
    const int last = int(top + (i + 1) * pitch) - below;
    for (int y = first; y < last && y < rows; ++y) {
      if (y >= 0) ink[std::size_t(y)] = true;
    }
  }
  return ink;
}

TEST(DrawnLinesTest, TheLineUnderAPointComesFromTheInkNotFromTheReportedPitch) {
  const struct {
    const char* what;
    double top;
    double pitch;    // as drawn
    double nearTop;  // as reported
    double reported;
    std::vector<int> empty;
  } cases[] = {
      {"drawn a pixel taller than reported", 4, 18, 4, 17, {}},
      {"drawn much taller, reported top a little off", 6, 24, 4, 21, {}},
      {"drawn shorter", 3, 15, 4, 17, {}},
      {"with empty lines", 4, 18, 5, 17, {3, 4, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int lines = 22;
    const int rows = 400;
    Expected expected;
    for (int i = 0; i < lines + 4; ++i) {
      expected.holdsInk.push_back(i < lines && std::find(c.empty.begin(), c.empty.end(), i) == c.empty.end());
    }
    expected.nearTop = c.nearTop;
    expected.lowestPitch = 0.75 * c.reported;
    expected.highestPitch = 1.75 * c.reported;
    const auto fit = drawn_lines::fit(drawn(c.top, c.pitch, lines, rows, c.empty), 0, expected);
    ASSERT_FALSE(fit.placements.empty());
    int checked = 0;
    for (int i = 0; i < lines && c.top + (i + 1) * c.pitch <= rows; ++i) {
      // The middle of the line's letters.
      const double y = c.top + i * c.pitch + c.pitch / 2;
      EXPECT_EQ(fit.lineAt(y), i) << "line " << i;
      ++checked;
    }
    EXPECT_GE(checked, 15);
  }
}

TEST(DrawnLinesTest, InkThatTheTextCannotExplainPlacesNoLine) {
  // The view shows a line of letters where the text has an empty one (the
  // first line shown is not the one assumed): no placement holds.
  Expected expected;
  expected.holdsInk = std::vector<bool>(30, true);
  expected.holdsInk[5] = false;
  expected.nearTop = 4;
  expected.lowestPitch = 13;
  expected.highestPitch = 30;
  const auto fit = drawn_lines::fit(drawn(4, 18, 22, 400), 0, expected);
  EXPECT_TRUE(fit.placements.empty());
  EXPECT_EQ(fit.lineAt(4 + 9), std::nullopt);
}

TEST(DrawnLinesTest, APointBetweenTwoLinesThatNoPlacementSettlesIsOnNone) {
  Expected expected;
  expected.holdsInk = std::vector<bool>(30, true);
  expected.nearTop = 4;
  expected.lowestPitch = 13;
  expected.highestPitch = 30;
  // Letters fill 10 of 18 rows: the gap between two lines is 8 rows, and
  // only the placements agree on the letters' rows.
  const auto fit = drawn_lines::fit(drawn(4, 18, 22, 400), 0, expected);
  ASSERT_FALSE(fit.placements.empty());
  EXPECT_EQ(fit.lineAt(4 + 18 * 5 + 9), 5);
  EXPECT_EQ(fit.lineAt(4 + 18 * 6), std::nullopt);
}

TEST(DrawnLinesTest, InkRowsCountLettersOnAHighlightedLineButNotACaret) {
  platform::Bitmap picture(60, 40, 0xffffffff);
  // A caret one pixel wide down the whole picture.
  for (int y = 0; y < 40; ++y) picture.setPixel(30, y, 0xff000000);
  // A highlighted line, rows 10 to 19, with letters on rows 12 to 17.
  for (int y = 10; y < 20; ++y) {
    for (int x = 0; x < 60; ++x) picture.setPixel(x, y, 0xffd8e4f8);
  }
  for (int y = 12; y < 18; ++y) {
    for (int x = 5; x < 25; x += 3) picture.setPixel(x, y, 0xff101010);
  }
  // Letters on a plain line, rows 25 to 30.
  for (int y = 25; y < 31; ++y) {
    for (int x = 40; x < 55; x += 2) picture.setPixel(x, y, 0xff202020);
  }
  const auto rows = drawn_lines::inkRows(picture);
  ASSERT_EQ(rows.size(), 40u);
  for (int y = 0; y < 40; ++y) {
    const bool letters = (y >= 12 && y < 18) || (y >= 25 && y < 31);
    EXPECT_EQ(rows[std::size_t(y)], letters) << "row " << y;
  }
}

}  // namespace

namespace {

TEST(DrawnLinesTest, ReportedLinesAreCheckedOnlyDownToThePointsLine) {
  // Four lines at the reported pitch of 17, then lines of a taller face at
  // 22: the reported placement holds down to the fourth line, not below.
  std::vector<bool> rows = drawn(4, 17, 4, 300);
  const std::vector<bool> taller = drawn(4 + 4 * 17, 22, 8, 300);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = rows[y] || taller[y];
  Expected expected;
  expected.holdsInk = std::vector<bool>(12, true);
  expected.nearTop = 4;
  expected.lowestPitch = 12;
  expected.highestPitch = 30;
  const drawn_lines::Placement reported{4, 17};
  EXPECT_TRUE(drawn_lines::agrees(rows, 0, expected, reported, 4 + 3 * 17 + 8));
  EXPECT_FALSE(drawn_lines::agrees(rows, 0, expected, reported, 4 + 4 * 17 + 22 * 3 + 8));
  // Reported lines a pixel shorter than drawn drift off within a few lines.
  const std::vector<bool> drifting = drawn(4, 18, 12, 300, {}, 3, 3);
  EXPECT_FALSE(drawn_lines::agrees(drifting, 0, expected, reported, 4 + 18 * 8 + 9));
}

}  // namespace

namespace {

// A line as drawn: its height, the rows of its letters within it (from its
// top) and the columns its letters span.
struct DrawnLine {
  int height = 14;
  int inkFrom = 2;
  int inkTo = 12;  // one past the last
  int left = 0;
  int right = 0;
};

// The ink rows of lines stacked from `top` down, `rows` rows in all.
std::vector<drawn_lines::InkRow> stacked(int top, const std::vector<DrawnLine>& lines, int rows) {
  std::vector<drawn_lines::InkRow> ink(static_cast<std::size_t>(rows));
  int at = top;
  for (const DrawnLine& line : lines) {
    for (int y = at + line.inkFrom; y < at + line.inkTo; ++y) {
      if (y >= 0 && y < rows) ink[std::size_t(y)] = {true, line.left, line.right};
    }
    at += line.height;
  }
  return ink;
}

// The lines of a FeatherPad view whose font lacks Hebrew: Hebrew lines of a
// fallback face at 14 rows, a line holding a Latin word at 17, another at
// 16, then lines holding a character of a third face, 14 rows each; every
// line is told apart from its neighbours by where its letters end across.
std::vector<DrawnLine> mixedLines() {
  std::vector<DrawnLine> lines = {
      {14, 3, 14, 487, 682},  // letters reaching up and down: 3 rows between lines
      {17, 3, 13, 440, 682},
      {16, 4, 12, 448, 682},
      {14, 4, 9, 518, 682},
  };
  for (int i = 0; i < 14; ++i) lines.push_back({14, 1, 13, i % 2 ? 331 : 358, 682});
  return lines;
}

std::vector<std::optional<Expected::Across>> acrossOf(const std::vector<DrawnLine>& lines) {
  std::vector<std::optional<Expected::Across>> across;
  for (const DrawnLine& line : lines) across.push_back(Expected::Across{double(line.left), double(line.right)});
  return across;
}

TEST(DrawnLinesTest, LinesOfPitchesOfTheirOwnEachReadTheirOwnLine) {
  const auto lines = mixedLines();
  const int top = 3;
  const int rows = 240;
  const auto all = stacked(top, lines, rows);
  Expected expected;
  expected.holdsInk = std::vector<bool>(lines.size() + 4, true);
  expected.nearTop = top - 5;  // reported a few rows above where it is drawn
  expected.lowestPitch = 13;
  expected.highestPitch = 32;
  expected.across = acrossOf(lines);
  expected.acrossSlack = 3 + 0.6 * 18;
  // An even pitch explains none of it.
  EXPECT_EQ(drawn_lines::fit(drawn_lines::inkFlags(all), 0, expected).lineAt(top + 7), std::nullopt);
  int at = top;
  for (std::size_t i = 0; i < lines.size() && at + lines[i].height <= 160; ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const double middle = at + (lines[i].inkFrom + lines[i].inkTo) / 2.0;
    // The picture reaches two of the tallest lines below the point.
    const auto ink = std::vector<drawn_lines::InkRow>(all.begin(), all.begin() + int(middle + 2 * 32 + 2));
    const auto cut = drawn_lines::piecewise(ink, 0, expected, middle);
    EXPECT_EQ(cut.line, int(i));
    ASSERT_GT(cut.spans.size(), i);
    // The line's rows take in its letters and none of its neighbours'.
    EXPECT_LE(cut.spans[i].first, at + lines[i].inkFrom);
    EXPECT_GE(cut.spans[i].second, at + lines[i].inkTo);
    if (i > 0) {
      EXPECT_GE(cut.spans[i].first, at - lines[i - 1].height + lines[i - 1].inkTo);
    }
    at += lines[i].height;
  }
}

TEST(DrawnLinesTest, LinesThatCouldBeCutTwoWaysReadNothingRatherThanANeighbour) {
  // The same lines without knowing where their letters end across: two
  // close lines of letters may be one tall line, so the lines below them are
  // never sure; no point reads another line than its own.
  const struct {
    const char* what;
    bool across;
    double highest;
  } cases[] = {
      {"nothing known across", false, 32},
      {"across known, pitch up to twice", true, 36},
  };
  const auto lines = mixedLines();
  const int top = 3;
  const auto ink = stacked(top, lines, 220);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Expected expected;
    expected.holdsInk = std::vector<bool>(lines.size() + 4, true);
    expected.nearTop = top;
    expected.lowestPitch = 13;
    expected.highestPitch = c.highest;
    if (c.across) expected.across = acrossOf(lines);
    int at = top;
    int sure = 0;
    for (std::size_t i = 0; i < lines.size() && at + lines[i].height <= 220; ++i) {
      const double middle = at + (lines[i].inkFrom + lines[i].inkTo) / 2.0;
      const auto cut = drawn_lines::piecewise(ink, 0, expected, middle);
      if (cut.line) {
        EXPECT_EQ(*cut.line, int(i)) << "line " << i;
        ++sure;
      }
      at += lines[i].height;
    }
    if (!c.across) {
      EXPECT_LT(sure, int(lines.size())) << "every line sure though two could be one";
    }
  }
}

TEST(DrawnLinesTest, InkThatLiesBeyondEveryLinesCharactersPlacesNoLine) {
  // The first line shown holds letters further left than the text's first
  // line reaches: the view shows other lines than those expected.
  auto lines = mixedLines();
  const auto ink = stacked(3, lines, 200);
  lines[0].left = 600;
  lines[1].left = 600;
  Expected expected;
  expected.holdsInk = std::vector<bool>(lines.size() + 4, true);
  expected.nearTop = 3;
  expected.lowestPitch = 13;
  expected.highestPitch = 32;
  expected.across = acrossOf(lines);
  EXPECT_EQ(drawn_lines::piecewise(ink, 0, expected, 3 + 7).line, std::nullopt);
  EXPECT_EQ(drawn_lines::piecewise(ink, 0, expected, 3 + 14 + 17 + 8).line, std::nullopt);
}

TEST(DrawnLinesTest, InkAcrossTellsWhereARowsLettersLie) {
  platform::Bitmap picture(60, 10, 0xffffffff);
  for (int x = 12; x < 40; x += 4) picture.setPixel(x, 3, 0xff101010);
  picture.setPixel(50, 6, 0xff101010);  // a lone pixel is no ink
  const auto rows = drawn_lines::inkAcross(picture);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_TRUE(rows[3].ink);
  EXPECT_EQ(rows[3].left, 12);
  EXPECT_EQ(rows[3].right, 36);
  EXPECT_FALSE(rows[6].ink);
  EXPECT_FALSE(rows[0].ink);
}

}  // namespace
