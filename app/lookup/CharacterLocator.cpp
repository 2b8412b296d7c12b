#include "app/lookup/CharacterLocator.h"

#include <cmath>
#include <limits>

#include "unicode/Text.h"

using platform::Point;
using platform::Rect;

namespace character_locator {

Rect grown(const Rect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

Rect moved(Rect r, double dx, double dy) {
  r.x += dx;
  r.y += dy;
  return r;
}

namespace {

// A character's rectangle moved by `dy`, or the next one's within a few
// offsets when it has none; with the offset whose rectangle it is.
struct Near {
  std::int64_t at = 0;
  Rect box;
};

struct LineSearch {
  const Boxes& boxes;
  std::int64_t end;
  double dy;

  std::optional<Near> near(std::int64_t at) const {
    for (std::int64_t i = at; i < end && i < at + 4; ++i) {
      if (auto box = boxes(i)) return Near{i, moved(*box, 0, dy)};
    }
    return std::nullopt;
  }

  std::optional<Rect> band(std::int64_t at) const {
    const auto found = near(at);
    return found ? std::optional<Rect>(found->box) : std::nullopt;
  }

  // A character on the line that spans the point's height.
  std::optional<std::int64_t> lineAt(std::int64_t start, double y) const {
    std::int64_t lo = start;
    std::int64_t hi = end - 1;
    while (lo <= hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      const auto found = near(mid);
      if (!found) return std::nullopt;
      if (y < found->box.minY() - seam) {
        hi = mid - 1;
      } else if (y >= found->box.maxY() + seam) {
        lo = found->at + 1;
      } else {
        return found->at;
      }
    }
    return std::nullopt;
  }

  // [first, one past the last) of the line that holds `onLine`: the
  // characters whose rectangles are neither above nor below its middle.
  std::pair<std::int64_t, std::int64_t> lineBounds(std::int64_t start, std::int64_t onLine) const {
    const Rect line = *band(onLine);
    const double middle = line.y + line.height / 2;
    std::int64_t a = start;
    std::int64_t b = onLine;
    while (a < b) {
      const std::int64_t mid = a + (b - a) / 2;
      const auto box = band(mid);
      if (box && box->maxY() <= middle) {
        a = mid + 1;
      } else {
        b = mid;
      }
    }
    const std::int64_t first = a;
    a = onLine;
    b = end;
    while (a < b) {
      const std::int64_t mid = a + (b - a) / 2;
      const auto box = band(mid);
      if (box && box->minY() > middle) {
        b = mid;
      } else {
        a = mid + 1;
      }
    }
    return {first, a};
  }

  // Along the line [first, last], in its direction: the character under x,
  // or the nearest one the search ends on.
  std::int64_t alongLine(std::int64_t first, std::int64_t last, std::int64_t onLine, double x) const {
    const auto firstBox = band(first);
    const auto lastBox = band(last);
    const bool rightToLeft = firstBox && lastBox && firstBox->minX() > lastBox->minX();
    std::int64_t best = onLine;
    std::int64_t lo = first;
    std::int64_t hi = last;
    while (lo <= hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      const auto found = near(mid);
      if (!found) break;
      best = found->at;
      const Rect& box = found->box;
      if (x >= box.minX() && x < box.maxX()) break;
      const bool before = rightToLeft ? x >= box.maxX() : x < box.minX();
      if (before) {
        hi = mid - 1;
      } else {
        lo = found->at + 1;
      }
    }
    return best;
  }
};

}  // namespace

std::optional<std::int64_t> characterInParagraph(const Boxes& boxes, std::int64_t start, std::int64_t end,
                                                 Point topLeft, double dy) {
  const LineSearch search{boxes, end, dy};
  const auto onLine = search.lineAt(start, topLeft.y);
  if (!onLine) return std::nullopt;
  const auto [first, pastLast] = search.lineBounds(start, *onLine);
  return search.alongLine(first, pastLast - 1, *onLine, topLeft.x);
}

bool Paragraphs::readNext() {
  const std::int64_t reach = text_.isWhole() ? text_.size() : reach_;
  const auto range = text_.paragraphRange(readTo_, reach);
  if (!range) return false;
  const auto [start, end] = *range;
  std::int64_t content = end;
  while (content > start) {
    const auto last = text_.at(content - 1);
    if (!last || !unicode::isLineBreak(*last)) break;
    --content;
  }
  list.push_back({start, content});
  if (content > start) filled.push_back(list.size() - 1);
  readTo_ = end > readTo_ ? end : readTo_ + 1;
  return true;
}

bool Paragraphs::readOpening(int most) {
  const bool whole = text_.isWhole();
  while (!allRead() && (whole || filled.size() < 2) && (whole || list.size() < std::size_t(most))) {
    if (!readNext()) return false;
  }
  return true;
}

std::optional<Layout> judgeLayout(const Paragraphs& paragraphs, const Boxes& boxes, int most) {
  const auto& filled = paragraphs.filled;
  const auto limit = std::min(filled.size(), std::size_t(most));
  std::size_t answering = 0;
  std::optional<Rect> firstBox;
  for (; answering < limit && !firstBox; ++answering) {
    firstBox = boxes(paragraphs.list[filled[answering]].start);
  }
  if (!firstBox) return std::nullopt;
  Layout layout{*firstBox, false};
  for (; answering < limit; ++answering) {
    const auto secondBox = boxes(paragraphs.list[filled[answering]].start);
    if (!secondBox) continue;
    layout.paragraphRelative = secondBox->minY() < firstBox->maxY() - firstBox->height / 4;
    break;
  }
  return layout;
}

std::optional<Located> inDownwardText(TextWindows& text, const Paragraphs& paragraphs, const Boxes& boxes,
                                      Point topLeft) {
  if (!text.isWhole()) {
    const auto at = characterInParagraph(boxes, 0, text.size(), topLeft, 0);
    if (!at) return std::nullopt;
    const auto c = text.at(*at);
    if (!c || unicode::isLineBreak(*c)) return std::nullopt;
    return Located{*at, {0, 0}, std::nullopt};
  }
  // The paragraph whose lines span the point's height.
  const auto& filled = paragraphs.filled;
  std::size_t lo = 0;
  std::size_t hi = filled.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const Paragraph& p = paragraphs.list[filled[mid]];
    const auto upper = boxes(p.start);
    const auto lower = boxes(p.end - 1);
    if (!upper || !lower) return std::nullopt;
    if (topLeft.y < upper->minY() - seam) {
      hi = mid;
    } else if (topLeft.y >= lower->maxY() + seam) {
      lo = mid + 1;
    } else {
      const auto at = characterInParagraph(boxes, p.start, p.end, topLeft, 0);
      if (!at) return std::nullopt;
      return Located{*at, {0, 0}, std::nullopt};
    }
  }
  return std::nullopt;
}

namespace {

// How many lines a paragraph takes: one, or, when its last character lies
// below its first line, as many as its span holds at the pitch its second
// line shows (the first character below the first line). None when a
// rectangle the halving needs is missing.
std::optional<int> linesOf(const Boxes& boxes, const Paragraph& p, const Rect& upper, const Rect& lower,
                           double reportedHeight) {
  const double span = lower.minY() - upper.minY();
  if (!(span > reportedHeight / 2)) return 1;
  std::int64_t a = p.start;
  std::int64_t b = p.end - 1;
  while (a < b) {
    const std::int64_t mid = a + (b - a) / 2;
    const auto box = boxes(mid);
    if (!box) return std::nullopt;
    if (box->minY() > upper.minY() + reportedHeight / 2) {
      b = mid;
    } else {
      a = mid + 1;
    }
  }
  const auto second = boxes(a);
  const double pitch = second ? second->minY() - upper.minY() : reportedHeight;
  return 1 + int(std::max<long>(1, std::lround(span / (pitch > 0 ? pitch : reportedHeight))));
}

bool holdsInk(TextWindows& text, const Paragraph& p) {
  for (std::int64_t at = p.start; at < p.end; ++at) {
    const auto c = text.at(at);
    if (c && !unicode::isWhiteSpace(*c) && !unicode::isFormat(*c)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<Stacked>> stack(TextWindows& text, Paragraphs& paragraphs, const Boxes& boxes,
                                          std::int64_t firstLine, std::int64_t linesShown, double reportedHeight,
                                          int most) {
  std::vector<Stacked> stacked;
  std::int64_t line = 0;
  bool counted = false;
  for (std::size_t i = 0; line < firstLine + linesShown; ++i) {
    if (i >= std::size_t(most) && line < firstLine) {
      // Too far down to ask every paragraph's rectangles: those above the
      // first line shown are counted as a line each, as far as that goes.
      if (i >= std::size_t(most) + std::size_t(paragraphsCounted)) return std::nullopt;
      while (i >= paragraphs.list.size() && !paragraphs.allRead()) {
        if (!paragraphs.readNext()) return std::nullopt;
      }
      if (i >= paragraphs.list.size()) break;
      counted = true;
      ++line;
      continue;
    }
    // Stacking the lines shown stops where the paragraphs asked end, unless
    // the ones above were counted.
    if (i >= std::size_t(most) && !counted) break;
    // A long text's paragraphs are read on as the walk goes down.
    while (i >= paragraphs.list.size() && !paragraphs.allRead()) {
      if (!paragraphs.readNext()) return std::nullopt;
    }
    if (i >= paragraphs.list.size()) break;
    const Paragraph p = paragraphs.list[i];
    Stacked here{i, line, 1, std::nullopt, false, counted};
    if (p.filled()) {
      const auto upper = boxes(p.start);
      const auto lower = boxes(p.end - 1);
      // A paragraph the view has not laid out (far from what it shows) has
      // no rectangles: it is taken as one line, and never read.
      if (upper && lower) {
        here.reportedTop = upper->minY();
        const auto lines = linesOf(boxes, p, *upper, *lower, reportedHeight);
        if (!lines) return std::nullopt;
        here.lines = *lines;
      }
      here.ink = holdsInk(text, p);
    }
    if (line + here.lines > firstLine) stacked.push_back(here);
    line += here.lines;
  }
  if (stacked.empty()) return std::nullopt;
  return stacked;
}

std::optional<double> reportedTopOf(const std::vector<Stacked>& stacked) {
  for (const Stacked& p : stacked) {
    if (p.reportedTop) return p.reportedTop;
  }
  return std::nullopt;
}

std::vector<bool> inkOfLines(const std::vector<Stacked>& stacked, std::int64_t firstLine) {
  std::vector<bool> ink;
  for (const Stacked& p : stacked) {
    for (int l = 0; l < p.lines; ++l) {
      if (p.firstLine + l >= firstLine) ink.push_back(p.ink);
    }
  }
  return ink;
}

std::optional<Located> onStackedLines(const Boxes& boxes, const Paragraphs& paragraphs,
                                      const std::vector<Stacked>& stacked, std::int64_t firstLine,
                                      const drawn_lines::Placement& placement,
                                      const std::vector<drawn_lines::Placement>& all, double reportedHeight,
                                      Point topLeft) {
  const auto shownLine = std::int64_t(std::floor((topLeft.y - placement.top) / placement.pitch));
  if (shownLine < 0) return std::nullopt;
  const std::int64_t pointed = firstLine + shownLine;
  for (const Stacked& p : stacked) {
    if (pointed < p.firstLine || pointed >= p.firstLine + p.lines) continue;
    if (!p.reportedTop || !p.ink) return std::nullopt;
    const Paragraph& paragraph = paragraphs.list[p.paragraph];
    const double drawnTop = placement.top + double(p.firstLine - firstLine) * placement.pitch;
    const double dy = drawnTop - *p.reportedTop;
    // The middle of the line's reported rectangle, moved onto the drawn line.
    const double y = drawnTop + double(pointed - p.firstLine) * placement.pitch +
                     std::min(placement.pitch, reportedHeight) / 2;
    const auto at = characterInParagraph(boxes, paragraph.start, paragraph.end, {topLeft.x, y}, dy);
    if (!at) return std::nullopt;
    std::pair<double, double> rows{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (const drawn_lines::Placement& each : all) {
      const double paragraphTop = each.top + double(p.firstLine - firstLine) * each.pitch;
      rows.first = std::min(rows.first, paragraphTop);
      rows.second = std::max(rows.second, paragraphTop + p.lines * each.pitch);
    }
    return Located{*at, {0, dy}, rows};
  }
  return std::nullopt;
}

std::optional<Located> onPiecewiseLines(const Boxes& boxes, const Paragraphs& paragraphs,
                                        const std::vector<Stacked>& stacked, std::int64_t firstLine,
                                        const drawn_lines::Piecewise& lines, double reportedHeight,
                                        Point topLeft) {
  if (!lines.line) return std::nullopt;
  const std::int64_t pointed = firstLine + *lines.line;
  for (const Stacked& p : stacked) {
    if (pointed < p.firstLine || pointed >= p.firstLine + p.lines) continue;
    if (!p.reportedTop || !p.ink) return std::nullopt;
    const auto first = p.firstLine - firstLine;  // the paragraph's first line among those shown
    if (first < 0) return std::nullopt;
    const auto last = std::min<std::int64_t>(first + p.lines, std::ssize(lines.spans)) - 1;
    const auto line = std::size_t(*lines.line);
    if (line >= lines.spans.size()) return std::nullopt;
    const double drawnTop = lines.spans[std::size_t(first)].first;
    // The paragraph's rectangles stand as far apart as its drawn lines: the
    // middle of the pointed line's reported rectangle.
    const double y = *p.reportedTop + (lines.spans[line].first - drawnTop) + reportedHeight / 2;
    const Paragraph& paragraph = paragraphs.list[p.paragraph];
    const auto at = characterInParagraph(boxes, paragraph.start, paragraph.end, {topLeft.x, y}, 0);
    if (!at) return std::nullopt;
    const std::pair<double, double> rows{drawnTop, lines.spans[std::size_t(last)].second};
    return Located{*at, {0, drawnTop - *p.reportedTop}, rows};
  }
  return std::nullopt;
}

}  // namespace character_locator
