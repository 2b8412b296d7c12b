#include "app/lookup/DrawnLines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace drawn_lines {
namespace {

int luminance(std::uint32_t argb) {
  const int r = int((argb >> 16) & 0xff);
  const int g = int((argb >> 8) & 0xff);
  const int b = int(argb & 0xff);
  return (r * 299 + g * 587 + b * 114) / 1000;
}

// A pixel this far in brightness from its row's background is ink; the
// faint edges of smoothed letters are not.
constexpr int inkContrast = 72;
constexpr int inkPixelsInRow = 2;

// Blank rows between two parts of one line's letters at most.
constexpr int partsApart = 3;

// The search's grid.
constexpr double pitchStep = 0.125;
constexpr double topStep = 0.25;

struct Run {
  int first = 0;  // rows, absolute
  int last = 0;
};

}  // namespace

std::vector<bool> inkRows(const platform::Bitmap& picture) {
  std::vector<bool> rows(std::size_t(std::max(picture.height, 0)), false);
  std::unordered_map<std::uint32_t, int> counts;
  for (int y = 0; y < picture.height; ++y) {
    counts.clear();
    std::uint32_t background = 0;
    int most = 0;
    // The background from a sample of the row: it is most of it.
    const int step = std::max(1, picture.width / 160);
    for (int x = 0; x < picture.width; x += step) {
      const std::uint32_t pixel = picture.pixel(x, y) | 0xff000000u;
      const int count = ++counts[pixel];
      if (count > most) {
        most = count;
        background = pixel;
      }
    }
    const int back = luminance(background);
    int ink = 0;
    for (int x = 0; x < picture.width && ink < inkPixelsInRow; ++x) {
      if (std::abs(luminance(picture.pixel(x, y)) - back) >= inkContrast) ++ink;
    }
    rows[std::size_t(y)] = ink >= inkPixelsInRow;
  }
  return rows;
}

std::optional<int> Fit::lineAt(double y) const {
  std::optional<int> line;
  for (const Placement& p : placements) {
    const int here = int(std::floor((y - p.top) / p.pitch));
    if (line && *line != here) return std::nullopt;
    line = here;
  }
  return line;
}

Fit fit(const std::vector<bool>& rows, double firstRow, const Expected& expected) {
  Fit found;
  if (rows.empty() || !(expected.lowestPitch > 0) || expected.highestPitch < expected.lowestPitch) return found;
  std::vector<Run> runs;
  const int base = int(std::lround(firstRow));
  for (int y = 0; y < int(rows.size()); ++y) {
    if (!rows[std::size_t(y)]) continue;
    if (!runs.empty() && runs.back().last == base + y - 1) {
      runs.back().last = base + y;
    } else {
      runs.push_back({base + y, base + y});
    }
  }
  const double bottom = base + double(rows.size());  // one past the last row
  const auto holdsInk = [&](int line) {
    return line >= 0 && line < int(expected.holdsInk.size()) && expected.holdsInk[std::size_t(line)];
  };
  std::vector<bool> seen;
  for (double pitch = expected.lowestPitch; pitch <= expected.highestPitch + 1e-9; pitch += pitchStep) {
    for (double top = expected.nearTop - pitch / 2; top < expected.nearTop + pitch / 2; top += topStep) {
      const int lines = int(std::ceil((bottom - top) / pitch));
      seen.assign(std::size_t(std::max(lines, 0)), false);
      bool agrees = true;
      int previousLine = -1;
      int previousEnd = 0;
      for (const Run& run : runs) {
        // A run lies inside one line: from its first row's top to its last
        // row's bottom.
        const int line = int(std::floor((run.first - top) / pitch));
        const int lastLine = int(std::ceil((run.last + 1 - top) / pitch)) - 1;
        // Two runs on one line are parts of its letters (points below them,
        // a mark above), never two rows of letters far apart.
        const bool apart = line == previousLine && run.first - previousEnd > partsApart;
        if (line != lastLine || !holdsInk(line) || apart) {
          agrees = false;
          break;
        }
        if (line < lines) seen[std::size_t(line)] = true;
        previousLine = line;
        previousEnd = run.last;
      }
      // Every line shown whole that holds a character is drawn.
      for (int line = 0; agrees && line < lines; ++line) {
        const bool whole = top + line * pitch >= base - 1e-9 && top + (line + 1) * pitch <= bottom + 1e-9;
        if (whole && holdsInk(line) && !seen[std::size_t(line)]) agrees = false;
      }
      if (agrees) found.placements.push_back({top, pitch});
    }
  }
  return found;
}

}  // namespace drawn_lines
