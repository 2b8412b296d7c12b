#include "platform/linux/x11/X11Windows.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>

namespace platform::linux_qt::x11 {
namespace {

// The process id in a reply for _NET_WM_PID.
std::optional<ProcessID> processIn(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) return std::nullopt;
  std::uint32_t pid = 0;
  std::memcpy(&pid, xcb_get_property_value(reply), sizeof pid);
  return static_cast<ProcessID>(pid);
}

// The tree below some windows, down to a depth, asked for level by level:
// every question of a level goes out before the first answer is awaited,
// so a level costs one round trip however many windows it holds.
struct Subtrees {
  struct Node {
    std::optional<ProcessID> pid;
    std::vector<xcb_window_t> children;
  };
  std::unordered_map<xcb_window_t, Node> nodes;

  Subtrees(xcb_connection_t* c, std::vector<xcb_window_t> level, xcb_atom_t pidAtom, int depth) {
    for (int d = 0; d <= depth && !level.empty(); ++d) {
      std::vector<xcb_get_property_cookie_t> pids;
      std::vector<xcb_query_tree_cookie_t> trees;
      pids.reserve(level.size());
      for (const xcb_window_t w : level) {
        pids.push_back(xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        if (d < depth) trees.push_back(xcb_query_tree(c, w));
      }
      std::vector<xcb_window_t> next;
      for (std::size_t i = 0; i < level.size(); ++i) {
        Node& node = nodes[level[i]];
        node.pid = processIn(own(xcb_get_property_reply(c, pids[i], nullptr)).get());
        if (d == depth) continue;
        auto tree = own(xcb_query_tree_reply(c, trees[i], nullptr));
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        node.children.assign(children, children + xcb_query_tree_children_length(tree.get()));
        // Below a window that names its process nothing more is needed.
        if (!node.pid) next.insert(next.end(), node.children.begin(), node.children.end());
      }
      level = std::move(next);
    }
  }

  // The process behind a top-level window: named on the window itself, or,
  // when a window manager wrapped the application's window in a frame of its
  // own, on the first window inside that names one (depth first, in stacking
  // order).
  std::optional<std::pair<xcb_window_t, ProcessID>> ownerOf(xcb_window_t window, int depth) const {
    const auto it = nodes.find(window);
    if (it == nodes.end()) return std::nullopt;
    if (it->second.pid) return std::pair{window, *it->second.pid};
    if (depth == 0) return std::nullopt;
    for (const xcb_window_t child : it->second.children) {
      if (auto owner = ownerOf(child, depth - 1)) return owner;
    }
    return std::nullopt;
  }
};

}  // namespace

std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_window_t window) {
  auto reply = own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!reply) return {};
  const xcb_window_t* children = xcb_query_tree_children(reply.get());
  return {children, children + xcb_query_tree_children_length(reply.get())};
}

std::optional<ProcessID> announcedProcess(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom) {
  return processIn(own(xcb_get_property_reply(
                           c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr))
                       .get());
}

namespace {

// Frames of window managers nest the application's window one or two levels down.
constexpr int frameDepth = 3;

// Fills in the owners of windows found, in one batch per level of frames.
void findOwners(xcb_connection_t* c, std::vector<TopWindow>& windows, xcb_atom_t pidAtom) {
  std::vector<xcb_window_t> tops;
  tops.reserve(windows.size());
  for (const TopWindow& w : windows) tops.push_back(w.window);
  const Subtrees trees(c, std::move(tops), pidAtom, frameDepth);
  for (TopWindow& w : windows) {
    if (const auto owner = trees.ownerOf(w.window, frameDepth)) {
      w.client = owner->first;
      w.owner = owner->second;
    }
  }
}

// The drawn, mapped ones of `windows`, with their areas (and no owners yet):
// all questions first, then all answers, one round trip instead of many.
std::vector<TopWindow> drawnWindows(xcb_connection_t* c, std::span<const xcb_window_t> windows) {
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  attributes.reserve(windows.size());
  geometries.reserve(windows.size());
  for (const xcb_window_t w : windows) {
    attributes.push_back(xcb_get_window_attributes(c, w));
    geometries.push_back(xcb_get_geometry(c, w));
  }
  std::vector<TopWindow> mapped;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto attr = own(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
    auto geom = own(xcb_get_geometry_reply(c, geometries[i], nullptr));
    if (!attr || !geom) continue;
    if (attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    const int border = geom->border_width;
    mapped.push_back({windows[i], windows[i],
                      Area{geom->x, geom->y, geom->width + 2 * border, geom->height + 2 * border}, std::nullopt});
  }
  return mapped;
}

}  // namespace

std::vector<TopWindow> mappedTopWindows(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom) {
  std::vector<TopWindow> mapped = drawnWindows(c, childrenOf(c, root));
  findOwners(c, mapped, pidAtom);
  return mapped;
}

namespace {

// Of `windows`, the drawn, mapped ones that hold the pixel, in their order:
// first every window's area in one batch, then, for the few that hold the
// pixel, whether they are drawn and mapped.
std::vector<TopWindow> drawnWindowsHolding(xcb_connection_t* c, std::span<const xcb_window_t> windows, int x, int y) {
  std::vector<xcb_get_geometry_cookie_t> geometries;
  geometries.reserve(windows.size());
  for (const xcb_window_t w : windows) geometries.push_back(xcb_get_geometry(c, w));
  std::vector<TopWindow> holding;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto geom = own(xcb_get_geometry_reply(c, geometries[i], nullptr));
    if (!geom) continue;
    const int border = geom->border_width;
    const Area outer{geom->x, geom->y, geom->width + 2 * border, geom->height + 2 * border};
    if (outer.contains(x, y)) holding.push_back({windows[i], windows[i], outer, std::nullopt});
  }
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  for (const TopWindow& w : holding) attributes.push_back(xcb_get_window_attributes(c, w.window));
  std::vector<TopWindow> drawn;
  for (std::size_t i = 0; i < holding.size(); ++i) {
    auto attr = own(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
    if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    drawn.push_back(holding[i]);
  }
  return drawn;
}

}  // namespace

std::vector<TopWindow> topWindowsAt(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom, int x, int y,
                                    const std::function<bool(const TopWindow&)>& enough) {
  std::vector<TopWindow> found;
  // Takes windows found, front to back; true once one is enough.
  const auto take = [&](std::vector<TopWindow> windows) {
    findOwners(c, windows, pidAtom);
    for (const TopWindow& w : windows) {
      found.push_back(w);
      if (enough(w)) return true;
    }
    return false;
  };
  // The server knows the front-most window at a point that takes the
  // pointer there (its shapes, bounding and input, considered): one question.
  auto translated = own(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, root, root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
      nullptr));
  if (!translated || translated->child == XCB_WINDOW_NONE) return found;
  const xcb_window_t front = translated->child;
  // (An input-only window there is no drawn one: the search goes on below it.)
  if (take(drawnWindowsHolding(c, std::span(&front, 1), x, y))) return found;

  // Else the ones below it, front to back, a batch at a time, as far as one
  // is enough. (Rarely: a window that lets clicks through, as the plate's
  // does away from its plate, is looked through by the server already.)
  const std::vector<xcb_window_t> stack = childrenOf(c, root);
  auto below = std::find(stack.rbegin(), stack.rend(), front);
  if (below == stack.rend()) return found;
  ++below;
  constexpr std::ptrdiff_t batch = 512;
  std::vector<xcb_window_t> windows;
  while (below != stack.rend()) {
    const auto end = below + std::min(batch, stack.rend() - below);
    windows.assign(below, end);
    below = end;
    if (take(drawnWindowsHolding(c, windows, x, y))) return found;
  }
  return found;
}

}  // namespace platform::linux_qt::x11
