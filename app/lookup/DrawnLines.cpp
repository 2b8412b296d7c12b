#include "app/lookup/DrawnLines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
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

// How far above the picture the first line shown may start (the view's
// border, counted into the picture).
constexpr double firstLineAbove = 2;

// The search's grid.
constexpr double pitchStep = 0.125;
constexpr double topStep = 0.25;

struct Run {
  int first = 0;  // rows, absolute
  int last = 0;
};

}  // namespace

std::vector<bool> inkRows(const platform::Bitmap& picture) { return inkFlags(inkAcross(picture)); }

std::vector<bool> inkFlags(const std::vector<InkRow>& rows) {
  std::vector<bool> flags(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i) flags[i] = rows[i].ink;
  return flags;
}

std::vector<InkRow> inkAcross(const platform::Bitmap& picture) {
  std::vector<InkRow> rows(std::size_t(std::max(picture.height, 0)));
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
    InkRow& row = rows[std::size_t(y)];
    for (int x = 0; x < picture.width; ++x) {
      if (std::abs(luminance(picture.pixel(x, y)) - back) < inkContrast) continue;
      if (ink++ == 0) row.left = x;
      row.right = x;
    }
    row.ink = ink >= inkPixelsInRow;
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

namespace drawn_lines {

namespace {

// One line of a way of cutting the rows: rows [top, bottom) for line `line`.
struct Cut {
  int line = 0;
  int top = 0;
  int bottom = 0;
};

}  // namespace

Piecewise piecewise(const std::vector<InkRow>& rows, double firstRow, const Expected& expected, double y) {
  Piecewise found;
  const int n = int(rows.size());
  const int lowest = std::max(1, int(std::floor(expected.lowestPitch)));
  const int highest = int(std::ceil(expected.highestPitch));
  if (n == 0 || highest < lowest) return found;
  const int base = int(std::lround(firstRow));
  const auto ink = [&](int r) { return r >= 0 && r < n && rows[std::size_t(r)].ink; };
  const auto holdsInk = [&](int line) {
    return line >= 0 && line < int(expected.holdsInk.size()) && expected.holdsInk[std::size_t(line)];
  };
  const auto acrossOf = [&](int line) -> std::optional<Expected::Across> {
    if (line < 0 || line >= int(expected.across.size())) return std::nullopt;
    return expected.across[std::size_t(line)];
  };
  // Rows are counted from the picture's first row. The first line shown
  // starts at the top of the view's text (a view scrolled by lines shows no
  // part of a line above it), so no further above the picture than its
  // edge: a line mostly above it would hide a line of ink.
  const int firstTop =
      std::max(int(std::floor(expected.nearTop - highest / 2.0)) - base, -int(std::ceil(firstLineAbove)));
  const int lastTop = int(std::ceil(expected.nearTop + highest / 2.0)) - base;
  int firstInk = 0;
  while (firstInk < n && !rows[std::size_t(firstInk)].ink) ++firstInk;
  const int span = n + highest - firstTop + 1;
  const auto at = [&](int row) { return std::size_t(row - firstTop); };
  // reached[line][row]: some way cuts the lines above `line` so that `line`
  // starts at `row`.
  std::vector<std::vector<bool>> reached(1, std::vector<bool>(std::size_t(span), false));
  for (int top = firstTop; top <= lastTop; ++top) {
    // No ink above the first line, and no run of ink cut by its top.
    if (top > firstInk || (ink(top - 1) && ink(top))) continue;
    reached[0][at(top)] = true;
  }
  std::vector<Cut> cuts;
  for (int line = 0; line < int(reached.size()); ++line) {
    bool any = false;
    for (int top = firstTop; top < n; ++top) {
      if (!reached[std::size_t(line)][at(top)]) continue;
      const bool wantsInk = holdsInk(line);
      const auto across = acrossOf(line);
      int count = 0;
      int lastInk = -1;
      double left = 0;
      double right = 0;
      for (int bottom = top + 1; bottom <= top + highest; ++bottom) {
        const int row = bottom - 1;
        if (ink(row)) {
          // Two runs of one line lie close together.
          if (lastInk >= 0 && row - lastInk - 1 > partsApart) break;
          if (!wantsInk) break;
          const InkRow& r = rows[std::size_t(row)];
          left = count ? std::min(left, double(r.left)) : r.left;
          right = count ? std::max(right, double(r.right)) : r.right;
          ++count;
          lastInk = row;
          const double slack = expected.acrossSlack;
          if (across && (left < across->left - slack || right > across->right + slack)) break;
        }
        if (bottom - top < lowest) continue;
        if (ink(bottom - 1) && ink(bottom)) continue;  // a run of ink cut by the line's bottom
        const bool whole = top >= 0 && bottom <= n;
        if (wantsInk && whole && count == 0) continue;
        cuts.push_back({line, top, bottom});
        any = true;
        if (bottom < n) {
          if (reached.size() <= std::size_t(line + 1)) reached.emplace_back(std::size_t(span), false);
          reached[std::size_t(line + 1)][at(bottom)] = true;
        }
      }
    }
    if (!any) break;
  }
  // Only the cuts of ways that reach the last row count: walk back from it.
  std::vector<std::vector<bool>> alive(reached.size() + 1, std::vector<bool>(std::size_t(span), false));
  std::vector<bool> kept(cuts.size(), false);
  for (std::size_t i = cuts.size(); i-- > 0;) {
    const Cut& c = cuts[i];
    if (c.bottom >= n || alive[std::size_t(c.line + 1)][at(c.bottom)]) {
      kept[i] = true;
      alive[std::size_t(c.line)][at(c.top)] = true;
    }
  }
  const double row = y - base;
  std::optional<int> under;
  bool agreed = true;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (!kept[i]) continue;
    const Cut& c = cuts[i];
    if (found.spans.size() <= std::size_t(c.line)) {
      found.spans.resize(std::size_t(c.line) + 1, {std::numeric_limits<double>::max(),
                                                   std::numeric_limits<double>::lowest()});
    }
    auto& s = found.spans[std::size_t(c.line)];
    s.first = std::min(s.first, double(base + c.top));
    s.second = std::max(s.second, double(base + c.bottom));
    if (row >= c.top && row < c.bottom) {
      if (under && *under != c.line) agreed = false;
      under = c.line;
    }
  }
  if (under && agreed) found.line = under;
  return found;
}

}  // namespace drawn_lines
