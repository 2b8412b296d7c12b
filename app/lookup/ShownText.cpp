// Where a text view shows its text: the first line it shows and the part of
// it where lines are drawn, from its scroll bars; and the rows of that part
// of the screen that hold ink.

#include <cmath>
#include <deque>

#include "app/lookup/DrawnLines.h"
#include "app/lookup/ToolkitQuirks.h"

using platform::Rect;

namespace {

// Scroll bars sit among a view's children or inside a container there.
constexpr int scrollBarDepth = 2;
constexpr int scrollBarVisits = 24;
// The view's own border, left out of the text's area.
constexpr double border = 2;

}  // namespace

ToolkitQuirks::ShownText ToolkitQuirks::shownText(const Element& element) {
  ShownText shown;
  auto area = reads_.frame(element);
  struct Queued {
    Element element;
    int depth = 0;
  };
  std::deque<Queued> queue;
  for (Element& child : reads_.children(element)) queue.push_back({std::move(child), 1});
  for (int taken = 0; !queue.empty() && taken < scrollBarVisits; ++taken) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    if (!reads_.isOnScreen(next.element)) continue;
    if (reads_.role(next.element) != platform::Role::scrollBar) {
      if (next.depth < scrollBarDepth) {
        for (Element& child : reads_.children(next.element)) queue.push_back({std::move(child), next.depth + 1});
      }
      continue;
    }
    const auto bar = reads_.frame(next.element);
    if (!bar) continue;
    const bool vertical = bar->height > bar->width;
    if (vertical) {
      if (const auto value = reads_.numberValue(next.element); value && *value > 0) shown.firstLine = *value;
    }
    if (!area) continue;
    // The bar's side of the view is no part of the text's area.
    Rect& a = *area;
    if (vertical) {
      if (bar->midX() >= a.midX()) {
        a.width = std::min(a.maxX(), bar->minX()) - a.x;
      } else {
        const double right = a.maxX();
        a.x = std::max(a.x, bar->maxX());
        a.width = right - a.x;
      }
    } else {
      a.height = std::min(a.maxY(), bar->minY()) - a.y;
    }
  }
  if (area) {
    Rect inner{area->x + border, area->y + border, area->width - 2 * border, area->height - 2 * border};
    if (inner.width > 0 && inner.height > 0) shown.area = inner;
  }
  return shown;
}

std::optional<std::vector<drawn_lines::InkRow>> ToolkitQuirks::inkRowsIn(const Rect& area) {
  if (!captureScreen_) return std::nullopt;
  const Rect whole{std::floor(area.x), std::floor(area.y), std::floor(area.width), std::floor(area.height)};
  if (!(whole.width >= 1) || !(whole.height >= 1)) return std::nullopt;
  const auto picture = captureScreen_(whole);
  if (!picture || picture->height != int(whole.height) || picture->width < 1) return std::nullopt;
  auto rows = drawn_lines::inkAcross(*picture);
  // Columns on the screen.
  for (drawn_lines::InkRow& row : rows) {
    row.left += int(whole.x);
    row.right += int(whole.x);
  }
  return rows;
}
