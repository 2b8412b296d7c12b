#include "ocr/ReadingOrder.h"

#include "unicode/Pattern.h"
#include "unicode/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace ocr::ReadingOrder {
namespace {

// --- Scripts -----------------------------------------------------------------

enum class Script { rightToLeft, leftToRight, neutral };

Script scriptOf(std::string_view text) {
  if (hasRightToLeftLetter(text)) return Script::rightToLeft;
  if (hasLeftToRightLetter(text)) return Script::leftToRight;
  return Script::neutral;
}

// --- Geometry --------------------------------------------------------------------

double centreX(const OCRRect& box) { return box.midX(); }
double centreY(const OCRRect& box) { return box.midY(); }

// The element at position n / 2 of the sorted values (the upper middle one
// for an even count).
double upperMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Disjoint sets of box indices, path halving on the way to a root.
class UnionFind {
 public:
  explicit UnionFind(std::size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }

  std::size_t root(std::size_t index) {
    while (parent_[index] != index) {
      parent_[index] = parent_[parent_[index]];
      index = parent_[index];
    }
    return index;
  }

  // The root of `to` becomes the parent of the root of `from`.
  void join(std::size_t from, std::size_t to) {
    const std::size_t a = root(from);
    const std::size_t b = root(to);
    if (a != b) parent_[a] = b;
  }

 private:
  std::vector<std::size_t> parent_;
};

// A row while rows are being assembled: the pieces joined into it so far.
struct Row {
  std::vector<std::size_t> indices;
  double level = 0;
  std::vector<Span> spans;
};

// --- Reading order ----------------------------------------------------------------

// A word whose script is the row's own.
bool isOwnDirection(const OCRWord& word, Direction row) {
  if (row == Direction::rightToLeft) return hasRightToLeftLetter(word.text);
  return !hasRightToLeftLetter(word.text) && hasLeftToRightLetter(word.text);
}

// Moves a pending run of words to `out`. The stretch between its first and
// last word of the foreign script is reversed, so that a phrase written in
// the other direction reads in its own order, while neutral words at the
// run's edges keep the row's order.
void appendRun(std::vector<OCRWord>& run, std::vector<Script>& scripts, Direction row,
               std::vector<OCRWord>& out) {
  const Script foreign =
      row == Direction::rightToLeft ? Script::leftToRight : Script::rightToLeft;
  const auto first = std::find(scripts.begin(), scripts.end(), foreign);
  if (first == scripts.end()) {
    std::move(run.begin(), run.end(), std::back_inserter(out));
  } else {
    const auto a = static_cast<std::size_t>(first - scripts.begin());
    const auto b = static_cast<std::size_t>(
        scripts.rend() - std::find(scripts.rbegin(), scripts.rend(), foreign) - 1);
    for (std::size_t i = 0; i < a; ++i) out.push_back(std::move(run[i]));
    for (std::size_t i = b + 1; i-- > a;) out.push_back(std::move(run[i]));
    for (std::size_t i = b + 1; i < run.size(); ++i) out.push_back(std::move(run[i]));
  }
  run.clear();
  scripts.clear();
}

// Walks the words in the row's order, holding back every run of words that
// are not of the row's own direction until the next word that is.
std::vector<OCRWord> arrange(std::vector<OCRWord> words, Direction row) {
  std::vector<OCRWord> out;
  out.reserve(words.size());
  std::vector<OCRWord> run;
  std::vector<Script> scripts;
  for (OCRWord& word : words) {
    if (isOwnDirection(word, row)) {
      appendRun(run, scripts, row, out);
      out.push_back(std::move(word));
    } else {
      scripts.push_back(scriptOf(word.text));
      run.push_back(std::move(word));
    }
  }
  appendRun(run, scripts, row, out);
  return out;
}

// The direction a row's words (sorted by centre x) ask for.
Direction decideDirection(const std::vector<OCRWord>& words) {
  std::vector<Script> lettered;
  for (const OCRWord& word : words) {
    const Script script = scriptOf(word.text);
    if (script != Script::neutral) lettered.push_back(script);
  }
  const bool anyRightToLeft =
      std::find(lettered.begin(), lettered.end(), Script::rightToLeft) != lettered.end();
  if (!anyRightToLeft) {
    // Latin words make a left-to-right row; numbers and marks alone keep
    // the right-to-left reading of the surrounding text.
    return lettered.empty() ? Direction::rightToLeft : Direction::leftToRight;
  }
  // Hebrew inside a Latin sentence: Latin at both ends and clearly more of it.
  const LetterCounts counts = letterCounts(words);
  if (lettered.front() == Script::leftToRight && lettered.back() == Script::leftToRight &&
      static_cast<double>(counts.leftToRight) >= 3.0 * static_cast<double>(counts.rightToLeft)) {
    return Direction::leftToRight;
  }
  return Direction::rightToLeft;
}

bool isSpaceOrTab(char32_t scalar) { return scalar == U'\t' || unicode::isSpaceSeparator(scalar); }

std::u16string_view trimmedSpacesAndTabs(std::u16string_view text) {
  return unicode::trimmed(text, isSpaceOrTab);
}

bool isBlank(std::string_view text) {
  return trimmedSpacesAndTabs(unicode::toUtf16(text)).empty();
}

// --- Abbreviation marks -------------------------------------------------------------

struct MarkRepair {
  std::u16string_view misread;
  std::u16string_view written;
  bool beforeNumber;  // only when white space and a digit follow, as in a page number
};

constexpr std::array<MarkRepair, 11> kMarkRepairs{{
    {u"\u05E2\u05D5\u05D9\u05D3", u"\u05E2\u05D5\"\u05D3", false},
    {u"\u05E4\u05E8\u05D5\u05E4\u05D9", u"\u05E4\u05E8\u05D5\u05E4'", false},
    {u"\u05D5\u05DB\u05D5\u05D9", u"\u05D5\u05DB\u05D5'", false},
    {u"\u05D5\u05D2\u05D5\u05D9", u"\u05D5\u05D2\u05D5'", false},
    {u"\u05D1\u05D2\u05D9\u05E5", u"\u05D1\u05D2\"\u05E5", false},
    {u"\u05D3\u05D5\u05D9\u05D7", u"\u05D3\u05D5\"\u05D7", false},
    {u"\u05E6\u05D4\u05D9\u05DC", u"\u05E6\u05D4\"\u05DC", false},
    {u"\u05D0\u05E8\u05D4\u05D9\u05D1", u"\u05D0\u05E8\u05D4\"\u05D1", false},
    {u"\u05E2\u05DE\u05D9", u"\u05E2\u05DE'", true},
    {u"\u05DE\u05E1\u05D9", u"\u05DE\u05E1'", true},
    {u"\u05E1\u05D9\u05E7", u"\u05E1\"\u05E7", true},
}};

struct CompiledRepair {
  unicode::Pattern pattern;
  std::u16string replacement;
};

const std::vector<CompiledRepair>& compiledRepairs() {
  static const std::vector<CompiledRepair> repairs = [] {
    std::vector<CompiledRepair> out;
    out.reserve(kMarkRepairs.size());
    for (const MarkRepair& repair : kMarkRepairs) {
      std::u16string source = uR"((?<![\x{0590}-\x{05FF}]))";
      source += unicode::Pattern::escaped(repair.misread);
      source += repair.beforeNumber ? uR"((?=\s+\d))" : uR"((?![\x{0590}-\x{05FF}]))";
      out.push_back({unicode::Pattern(source),
                     unicode::Pattern::escapedReplacement(repair.written)});
    }
    return out;
  }();
  return repairs;
}

}  // namespace

// --- Letter classes ------------------------------------------------------------------

bool isRightToLeftLetter(char32_t scalar) { return scalar >= 0x0590 && scalar <= 0x077F; }

bool isLeftToRightLetter(char32_t scalar) {
  return scalar < 0x0590 && unicode::isAlphabetic(scalar);
}

bool hasRightToLeftLetter(std::string_view text) {
  const std::u32string all = unicode::scalars(text);
  return std::any_of(all.begin(), all.end(), isRightToLeftLetter);
}

bool hasLeftToRightLetter(std::string_view text) {
  const std::u32string all = unicode::scalars(text);
  return std::any_of(all.begin(), all.end(), isLeftToRightLetter);
}

LetterCounts letterCounts(std::span<const OCRWord> words) {
  LetterCounts counts;
  for (const OCRWord& word : words) {
    for (char32_t scalar : unicode::scalars(word.text)) {
      if (isRightToLeftLetter(scalar)) ++counts.rightToLeft;
      if (isLeftToRightLetter(scalar)) ++counts.leftToRight;
    }
  }
  return counts;
}

// --- Rows ------------------------------------------------------------------------------

std::vector<Link> links(std::span<const OCRRect> boxes, double slope, double tolerance) {
  std::vector<Link> out;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const OCRRect& a = boxes[i];
    std::optional<std::size_t> best;
    double bestCost = 0;
    for (std::size_t j = 0; j < boxes.size(); ++j) {
      const OCRRect& b = boxes[j];
      if (j == i || !(centreX(b) > centreX(a))) continue;
      const double gap = b.minX() - a.maxX();
      if (gap > 2 * a.height) continue;
      const double dy =
          std::abs((centreY(b) - centreY(a)) - slope * (centreX(b) - centreX(a)));
      if (dy > tolerance * std::min(a.height, b.height)) continue;
      const double cost = std::max(gap, 0.0) + 3 * dy;
      if (!best || cost < bestCost) {
        best = j;
        bestCost = cost;
      }
    }
    if (best) {
      const OCRRect& b = boxes[*best];
      out.push_back({i, *best, (centreY(b) - centreY(a)) / (centreX(b) - centreX(a))});
    }
  }
  return out;
}

double skew(std::span<const Link> links) {
  const std::size_t n = links.size();
  if (n < 4) return 0;
  std::vector<double> slopes;
  slopes.reserve(n);
  for (const Link& link : links) slopes.push_back(link.slope);
  std::sort(slopes.begin(), slopes.end());
  const double median = slopes[n / 2];
  const double lower = slopes[n / 4];
  const double upper = slopes[3 * n / 4];
  // The quartiles on one side of zero show that most lines lean the same way.
  if (lower * upper > 0 && std::abs(median) >= 0.02) return std::clamp(median, -0.35, 0.35);
  return 0;
}

double level(std::span<const OCRRect> boxes, std::span<const std::size_t> indices, double slope) {
  if (indices.empty()) return 0;
  double sum = 0;
  for (std::size_t index : indices) {
    const OCRRect& box = boxes[index];
    sum += centreY(box) - slope * centreX(box);
  }
  return sum / static_cast<double>(indices.size());
}

Span span(std::span<const OCRRect> boxes, std::span<const std::size_t> indices) {
  if (indices.empty()) return {};
  Span out{boxes[indices.front()].minX(), boxes[indices.front()].maxX()};
  for (std::size_t index : indices) {
    out.from = std::min(out.from, boxes[index].minX());
    out.to = std::max(out.to, boxes[index].maxX());
  }
  return out;
}

std::vector<std::vector<std::size_t>> rows(std::span<const OCRRect> boxes, double tolerance) {
  if (boxes.empty()) return {};

  // A first, loose pass finds the tilt; a tighter pass along it joins boxes.
  const double slope = skew(links(boxes, 0, 0.9));
  const std::vector<Link> joins = links(boxes, slope, 0.45);

  std::vector<double> heights;
  heights.reserve(boxes.size());
  for (const OCRRect& box : boxes) heights.push_back(box.height);
  const double threshold = std::max(5.0, tolerance * upperMedian(std::move(heights)));

  UnionFind sets(boxes.size());
  for (const Link& link : joins) sets.join(link.from, link.to);

  // Components in the order of their smallest index, each ascending, so that
  // the stable sorts below give the same rows for the same boxes every time.
  std::vector<std::vector<std::size_t>> components;
  std::vector<std::size_t> componentOfRoot(boxes.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::size_t root = sets.root(i);
    if (componentOfRoot[root] == boxes.size()) {
      componentOfRoot[root] = components.size();
      components.emplace_back();
    }
    components[componentOfRoot[root]].push_back(i);
  }

  struct Component {
    std::vector<std::size_t> indices;
    double level = 0;
  };
  std::vector<Component> byLevel;
  byLevel.reserve(components.size());
  for (auto& indices : components) {
    const double componentLevel = level(boxes, indices, slope);
    byLevel.push_back({std::move(indices), componentLevel});
  }
  std::stable_sort(byLevel.begin(), byLevel.end(),
                   [](const Component& a, const Component& b) { return a.level < b.level; });

  // Pieces of one line that the links did not reach (a wide gap) join the
  // nearest-made row at their level that they do not overlap sideways.
  std::vector<Row> made;
  for (Component& component : byLevel) {
    const Span componentSpan = span(boxes, component.indices);
    Row* taker = nullptr;
    for (auto row = made.rbegin(); row != made.rend(); ++row) {
      if (std::abs(row->level - component.level) > threshold) continue;
      const bool overlaps = std::any_of(row->spans.begin(), row->spans.end(),
                                        [&](const Span& s) { return s.overlaps(componentSpan); });
      if (overlaps) continue;
      taker = &*row;
      break;
    }
    if (taker) {
      taker->indices.insert(taker->indices.end(), component.indices.begin(),
                            component.indices.end());
      taker->spans.push_back(componentSpan);
      taker->level = level(boxes, taker->indices, slope);
    } else {
      made.push_back({std::move(component.indices), component.level, {componentSpan}});
    }
  }

  std::stable_sort(made.begin(), made.end(),
                   [](const Row& a, const Row& b) { return a.level < b.level; });
  std::vector<std::vector<std::size_t>> out;
  out.reserve(made.size());
  for (Row& row : made) out.push_back(std::move(row.indices));
  return out;
}

// --- Words in reading order --------------------------------------------------------------

std::vector<std::optional<Direction>> rowDirections(std::span<const LetterCounts> counts,
                                                    std::size_t window, double factor,
                                                    std::size_t minimum) {
  std::vector<std::optional<Direction>> out(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i].rightToLeft < 1) continue;
    const std::size_t first = i >= window ? i - window : 0;
    const std::size_t last = std::min(counts.size() - 1, i + window);
    std::size_t lettered = 0;
    LetterCounts sum;
    for (std::size_t k = first; k <= last; ++k) {
      if (counts[k].rightToLeft + counts[k].leftToRight > 0) ++lettered;
      sum.rightToLeft += counts[k].rightToLeft;
      sum.leftToRight += counts[k].leftToRight;
    }
    if (lettered >= minimum &&
        static_cast<double>(sum.leftToRight) >= factor * static_cast<double>(sum.rightToLeft)) {
      out[i] = Direction::leftToRight;
    }
  }
  return out;
}

std::vector<OCRWord> orderWords(std::vector<OCRWord> words, std::optional<Direction> direction) {
  std::stable_sort(words.begin(), words.end(), [](const OCRWord& a, const OCRWord& b) {
    return centreX(a.box) < centreX(b.box);
  });
  const Direction row = direction ? *direction : decideDirection(words);
  if (row == Direction::rightToLeft) std::reverse(words.begin(), words.end());
  return arrange(std::move(words), row);
}

std::vector<std::string> lines(std::span<const std::vector<OCRWord>> rows) {
  std::vector<std::vector<OCRWord>> kept;
  kept.reserve(rows.size());
  std::vector<LetterCounts> counts;
  counts.reserve(rows.size());
  for (const std::vector<OCRWord>& row : rows) {
    std::vector<OCRWord> words;
    for (const OCRWord& word : row) {
      if (!isBlank(word.text)) words.push_back(word);
    }
    counts.push_back(letterCounts(words));
    kept.push_back(std::move(words));
  }
  const std::vector<std::optional<Direction>> directions = rowDirections(counts);

  std::vector<std::string> out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::string joined;
    for (const OCRWord& word : orderWords(std::move(kept[i]), directions[i])) {
      if (!joined.empty()) joined += ' ';
      joined += word.text;
    }
    const std::u16string line = unicode::toUtf16(joined);
    const std::u16string_view trimmed = trimmedSpacesAndTabs(line);
    if (trimmed.empty()) continue;
    out.push_back(restoreAbbreviationMarks(unicode::toUtf8(trimmed)));
  }
  return out;
}

std::string restoreAbbreviationMarks(std::string_view line) {
  if (line.empty()) return {};
  std::u16string text = unicode::toUtf16(line);
  for (const CompiledRepair& repair : compiledRepairs()) {
    text = repair.pattern.replacingAll(text, repair.replacement);
  }
  return unicode::toUtf8(text);
}

}  // namespace ocr::ReadingOrder
