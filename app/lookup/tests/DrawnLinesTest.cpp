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
