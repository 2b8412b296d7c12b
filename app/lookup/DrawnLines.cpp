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

namespace {

std::vector<Run> runsOf(const std::vector<bool>& rows, int base) {
  std::vector<Run> runs;
  for (int y = 0; y < int(rows.size()); ++y) {
    if (!rows[std::size_t(y)]) continue;
    if (!runs.empty() && runs.back().last == base + y - 1) {
      runs.back().last = base + y;
    } else {
      runs.push_back({base + y, base + y});
    }
  }
  return runs;
}

// Whether the placement explains the runs: each inside one line that holds
// ink, no two far apart on one line, and every line that lies whole between
// the rows `base` and `bottom` and holds ink has some.
bool explains(const std::vector<Run>& runs, int base, double bottom, const Expected& expected, double top,
              double pitch, std::vector<bool>& seen) {
  const auto holdsInk = [&](int line) {
    return line >= 0 && line < int(expected.holdsInk.size()) && expected.holdsInk[std::size_t(line)];
  };
  const int lines = int(std::ceil((bottom - top) / pitch));
  seen.assign(std::size_t(std::max(lines, 0)), false);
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
    if (line != lastLine || !holdsInk(line) || apart) return false;
    if (line < lines) seen[std::size_t(line)] = true;
    previousLine = line;
    previousEnd = run.last;
  }
  for (int line = 0; line < lines; ++line) {
    const bool whole = top + line * pitch >= base - 1e-9 && top + (line + 1) * pitch <= bottom + 1e-9;
    if (whole && holdsInk(line) && !seen[std::size_t(line)]) return false;
  }
  return true;
}

}  // namespace

bool agrees(const std::vector<bool>& rows, double firstRow, const Expected& expected, const Placement& placement,
            double untilRow) {
  if (!(placement.pitch > 0)) return false;
  const int base = int(std::lround(firstRow));
  std::vector<Run> runs;
  for (const Run& run : runsOf(rows, base)) {
    if (run.first < untilRow) runs.push_back(run);
  }
  // The lines checked end where the last line reaching above untilRow ends.
  const double lines = std::ceil((untilRow - placement.top) / placement.pitch);
  const double bottom = std::min(base + double(rows.size()), placement.top + lines * placement.pitch);
  for (const Run& run : runs) {
    if (run.last + 1 > bottom) return false;
  }
  std::vector<bool> seen;
  return explains(runs, base, bottom, expected, placement.top, placement.pitch, seen);
}

Fit fit(const std::vector<bool>& rows, double firstRow, const Expected& expected) {
  Fit found;
  if (rows.empty() || !(expected.lowestPitch > 0) || expected.highestPitch < expected.lowestPitch) return found;
  const int base = int(std::lround(firstRow));
  const std::vector<Run> runs = runsOf(rows, base);
  const double bottom = base + double(rows.size());  // one past the last row
  std::vector<bool> seen;
  for (double pitch = expected.lowestPitch; pitch <= expected.highestPitch + 1e-9; pitch += pitchStep) {
    for (double top = expected.nearTop - pitch / 2; top < expected.nearTop + pitch / 2; top += topStep) {
      if (explains(runs, base, bottom, expected, top, pitch, seen)) found.placements.push_back({top, pitch});
    }
  }
  return found;
}

}  // namespace drawn_lines
