/*
 * Picks the paragraph around a point from word boxes, keeps the words recognised for it and joins
 * them into text. selectBlock finds the nearest box, chains its row sideways and grows the block
 * up and down; WordCache then reports which boxes still lack a word, stores the answers and builds
 * the final block. Rows and cached words are tied together by indices into one span of boxes, so
 * that span must stay alive and unchanged during a read. allLines is a separate path that turns a
 * whole picture into lines without selecting a block.
 */
#include "ocr/BlockReader.h"

#include "ocr/ReadingOrder.h"
#include "unicode/Characters.h"
#include "unicode/Text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ocr::BlockReader {
namespace {

// How far apart, in row heights, words of one line may stand and still
// belong together.
constexpr double kRowGap = 2;
// How close to a box, in its own height, the point must lie.
constexpr double kPointReach = 0.6;
// The largest space between two lines of one paragraph, in row heights.
constexpr double kLineGap = 1.6;
// The heights of a paragraph's lines, relative to the pointer's line.
constexpr double kSmallestHeight = 0.65;
constexpr double kLargestHeight = 1.5;
// A line at least this share of the widest one runs on into the next.
constexpr double kFullWidth = 0.85;
// Centred lines: mid-points this close, while both edges stand further apart.
constexpr double kCentreTolerance = 0.08;
constexpr double kEdgeDifference = 0.06;

// `indices` must not be empty. The union starts from a real box because starting from an empty
// rectangle could stretch it to the origin.
OCRRect unionOf(std::span<const OCRRect> boxes, std::span<const std::size_t> indices) {
  OCRRect out = boxes[indices.front()];
  for (std::size_t index : indices) out = unite(out, boxes[index]);
  return out;
}

std::vector<double> heightsOf(std::span<const OCRRect> boxes,
                              std::span<const std::size_t> indices) {
  std::vector<double> out;
  out.reserve(indices.size());
  for (std::size_t index : indices) out.push_back(boxes[index].height);
  return out;
}

// Distance from the point to the box; 0 inside it.
double distance(const OCRRect& box, OCRPoint point) {
  // At most one of the two differences is positive, and neither is within the box's span. For a
  // box from 10 to 30 and a point at 36 this is max(-26, 0, 6) = 6.
  const double dx = std::max({box.minX() - point.x, 0.0, point.x - box.maxX()});
  const double dy = std::max({box.minY() - point.y, 0.0, point.y - box.maxY()});
  return std::hypot(dx, dy);
}

// Looks at the last byte only, which is enough for these ASCII marks in UTF-8. A line ending in a
// quote mark after its full stop does not count as ended.
bool endsSentence(std::string_view line) {
  return !line.empty() && (line.back() == '.' || line.back() == '!' || line.back() == '?');
}

// Grows the block from the pointer's row part (`pointerArea`) in one
// direction (-1 up, +1 down), row by row, while the next row looks like more
// of the paragraph. `area` is the whole block's rectangle.
void grow(std::span<const OCRRect> boxes, const std::vector<std::vector<std::size_t>>& rows,
          std::size_t pointerRow, int direction, double height, const OCRRect& pointerArea,
          SelectedBlock& block, OCRRect& area, std::size_t& wordCount) {
  // The vertical gap is measured from the row added last, while the sideways test uses the whole
  // block. Starting from the pointer's row keeps the downward pass from measuring against the top
  // row found by the upward pass.
  OCRRect previous = pointerArea;
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(pointerRow) + direction;
       at >= 0 && at < static_cast<std::ptrdiff_t>(rows.size()); at += direction) {
    // Tested before a row is added, so the last row may exceed the word count: 119 words and a row
    // of 12 make 131. Both passes share the limits, and the upward one runs first.
    if (block.rows.size() >= kMostRows || wordCount > kWordsBeforeLastRow) return;
    const std::vector<std::size_t>& row = rows[static_cast<std::size_t>(at)];

    std::vector<std::size_t> seeds;
    for (std::size_t index : row) {
      const OCRRect& box = boxes[index];
      // Only boxes under or over the block, widened by one line height on each side, can start the
      // row's part. Text in a distant column joins only if the chain reaches it.
      if (box.maxX() >= area.minX() - height && box.minX() <= area.maxX() + height) {
        seeds.push_back(index);
      }
    }
    // A row with nothing in line ends the growth; it is not skipped to look further.
    if (seeds.empty()) return;

    std::vector<std::size_t> part = rowChain(boxes, seeds, row, kRowGap * height);
    const OCRRect partArea = unionOf(boxes, part);
    // Negative when the rows overlap, which passes the test below. For a line height of 20 the
    // largest gap is 32.
    const double gap =
        direction < 0 ? previous.minY() - partArea.maxY() : partArea.minY() - previous.maxY();
    if (gap > kLineGap * height) return;
    const double partHeight = median(heightsOf(boxes, part));
    // For a line height of 20 the row's median must lie from 13 to 30, which keeps headings and
    // small print out.
    if (partHeight < kSmallestHeight * height || partHeight > kLargestHeight * height) return;

    // The size must be read before `part` is moved into the block below.
    wordCount += part.size();
    if (direction < 0) {
      block.rows.insert(block.rows.begin(), std::move(part));
      // Inserting at the front shifts every row down by one, so the pointer's position has to
      // follow.
      ++block.pointerRow;
    } else {
      block.rows.push_back(std::move(part));
    }
    area = unite(area, partArea);
    previous = partArea;
  }
}

OCRRect unionOfWords(std::span<const OCRWord> words) {
  OCRRect out = words.front().box;
  for (const OCRWord& word : words) out = unite(out, word.box);
  return out;
}

bool rowHasLetter(const std::vector<OCRWord>& row) {
  return std::any_of(row.begin(), row.end(),
                     [](const OCRWord& word) { return hasLetter(word.text); });
}

}  // namespace

// --- Text tests ------------------------------------------------------------------

std::size_t hebrewLetterCount(std::string_view text) {
  const unicode::Characters characters = unicode::Characters::fromUtf8(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // Only the first scalar of a character is tested, so a letter with vowel points counts once.
    const char32_t first = unicode::firstScalar(characters[i]);
    if (first >= 0x05D0 && first <= 0x05EA) ++count;
  }
  return count;
}

bool hasLetter(std::string_view text) {
  const unicode::Characters characters = unicode::Characters::fromUtf8(text);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (unicode::isLetter(characters[i])) return true;
  }
  return false;
}

// --- Choosing the block ------------------------------------------------------------

std::optional<std::size_t> nearestBox(std::span<const OCRRect> boxes, OCRPoint point) {
  std::optional<std::size_t> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const double d = distance(boxes[i], point);
    // With a height of 20 the point may lie up to 12 away. Written as a negation so that a NaN in
    // the comparison rejects the box.
    if (!(d <= kPointReach * boxes[i].height)) continue;
    if (!best || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

std::vector<std::size_t> rowChain(std::span<const OCRRect> boxes,
                                  std::span<const std::size_t> seeds,
                                  std::span<const std::size_t> row, double gap) {
  if (seeds.empty()) return {};
  // Seeds widen the reach even when they are not in `row`; the last loop is what leaves them out
  // of the result.
  std::set<std::size_t> reached(seeds.begin(), seeds.end());
  OCRRect area = unionOf(boxes, seeds);
  // Repeats until a pass adds nothing, since a box may come into reach only after a later one
  // joins. With gap 10, a seed from 0 to 20 and boxes 45 to 60 and 25 to 40 in that order, the
  // first pass takes the second box and the next pass takes the first.
  for (bool added = true; added;) {
    added = false;
    for (std::size_t index : row) {
      if (reached.contains(index)) continue;
      const OCRRect& box = boxes[index];
      if (box.minX() <= area.maxX() + gap && box.maxX() >= area.minX() - gap) {
        reached.insert(index);
        area = unite(area, box);
        added = true;
      }
    }
  }
  std::vector<std::size_t> out;
  // Walks the row again because the set is sorted by index, not in the row's order.
  for (std::size_t index : row) {
    if (reached.contains(index)) out.push_back(index);
  }
  return out;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::optional<SelectedBlock> selectBlock(std::span<const OCRRect> boxes, OCRPoint point) {
  const std::optional<std::size_t> nearest = nearestBox(boxes, point);
  if (!nearest) return std::nullopt;
  const std::vector<std::vector<std::size_t>> rows = ReadingOrder::rows(boxes, 0.5);
  // Relies on rows() placing the nearest box in some row, as the position found is used directly
  // as an index.
  const auto pointerRow = static_cast<std::size_t>(
      std::find_if(rows.begin(), rows.end(),
                   [&](const std::vector<std::size_t>& row) {
                     return std::find(row.begin(), row.end(), *nearest) != row.end();
                   }) -
      rows.begin());
  const std::vector<std::size_t>& row = rows[pointerRow];

  // The height of the pointer's line, from the words around the pointer.
  const std::size_t seed[] = {*nearest};
  // The reach is found in two steps, as the nearest box may be untypical. If it is 8 high it
  // reaches 16; once that brings in two words 20 high, the median is 20 and the second chain
  // reaches 40.
  const std::vector<std::size_t> near =
      rowChain(boxes, seed, row, kRowGap * boxes[*nearest].height);
  const double height = median(heightsOf(boxes, near));

  SelectedBlock block;
  block.rows.push_back(rowChain(boxes, seed, row, kRowGap * height));
  const OCRRect pointerArea = unionOf(boxes, block.rows.front());
  OCRRect area = pointerArea;
  std::size_t wordCount = block.rows.front().size();
  // `area` and `wordCount` carry over from the upward pass into the downward one, so the order of
  // these calls can change the result.
  grow(boxes, rows, pointerRow, -1, height, pointerArea, block, area, wordCount);
  grow(boxes, rows, pointerRow, +1, height, pointerArea, block, area, wordCount);
  return block;
}

std::string joinLines(std::span<const std::vector<OCRWord>> rows) {
  const std::vector<std::string> lines = ReadingOrder::lines(rows);
  std::string out;
  // The joining rule needs lines[i] and areas[i] to describe the same row. If the counts differ,
  // or there are fewer than two lines, the lines are joined by plain line feeds.
  if (lines.size() < 2 || lines.size() != rows.size()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    return out;
  }

  std::vector<OCRRect> areas;
  double widest = 0;
  for (const std::vector<OCRWord>& row : rows) {
    // An empty row still gets an entry, which keeps the positions in step with `rows`.
    areas.push_back(row.empty() ? OCRRect{} : unionOfWords(row));
    widest = std::max(widest, areas.back().width);
  }
  // With a widest line of 1000, lines from 200 to 800 and from 300 to 700 share a mid-point and
  // differ by 100 at both edges, more than the 60 required, so they are centred.
  auto centred = [&](const OCRRect& a, const OCRRect& b) {
    return std::abs(a.midX() - b.midX()) <= kCentreTolerance * widest &&
           std::abs(a.minX() - b.minX()) > kEdgeDifference * widest &&
           std::abs(a.maxX() - b.maxX()) > kEdgeDifference * widest;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      const OCRRect& above = areas[i - 1];
      // With a widest line of 1000, a line of 900 runs on even if it ends in a full stop. One of
      // 700 does so only when it is centred with the next and ends no sentence.
      const bool runsOn = above.width >= kFullWidth * widest ||
                          (centred(above, areas[i]) && !endsSentence(lines[i - 1]));
      out += runsOn ? ' ' : '\n';
    }
    out += lines[i];
  }
  return out;
}

// --- Recognising ---------------------------------------------------------------------

WordCache::WordCache(std::span<const OCRRect> boxes, SelectedBlock block)
    : boxes_(boxes), block_(std::move(block)) {}

// The two lists run in parallel: the rectangles go to the recogniser, and the indices must reach
// store() in the same order to match its answers.
std::pair<std::vector<std::size_t>, std::vector<OCRRect>> WordCache::missing(
    std::span<const std::size_t> positions) const {
  std::pair<std::vector<std::size_t>, std::vector<OCRRect>> out;
  for (std::size_t position : positions) {
    for (std::size_t index : block_.rows[position]) {
      // A stored empty word counts as recognised too, so an unreadable box is not sent again.
      if (words_.contains(index)) continue;
      out.first.push_back(index);
      out.second.push_back(boxes_[index]);
    }
  }
  return out;
}

void WordCache::store(std::span<const std::size_t> indices, std::vector<OCRWord> words) {
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::size_t index = indices[i];
    // A short answer is filled up with empty words that keep their boxes; surplus words are
    // ignored.
    words_[index] = i < words.size() ? std::move(words[i]) : OCRWord{boxes_[index], {}, 0};
  }
}

bool WordCache::rowsHaveHebrew(std::span<const std::size_t> positions) const {
  for (std::size_t position : positions) {
    for (std::size_t index : block_.rows[position]) {
      const auto found = words_.find(index);
      // The two letters must be in one word here, so single letters in two words are not enough.
      // finish() counts over the whole joined text instead.
      if (found != words_.end() && hebrewLetterCount(found->second.text) >= 2) return true;
    }
  }
  return false;
}

std::optional<OCRBlock> WordCache::finish() const {
  std::vector<std::vector<OCRWord>> rows;
  for (const std::vector<std::size_t>& row : block_.rows) {
    std::vector<OCRWord> words;
    for (std::size_t index : row) {
      const auto found = words_.find(index);
      // Words are copied, because finish() is const and leaves the cache as it was.
      if (found != words_.end() && !found->second.text.empty()) words.push_back(found->second);
    }
    if (!words.empty()) rows.push_back(std::move(words));
  }
  // Lines of numbers or marks at the block's edges are most often page
  // furniture; inside the block they belong to the text.
  while (!rows.empty() && !rowHasLetter(rows.front())) rows.erase(rows.begin());
  while (!rows.empty() && !rowHasLetter(rows.back())) rows.pop_back();
  if (rows.empty()) return std::nullopt;

  OCRBlock block;
  block.text = joinLines(rows);
  // Counted after trimming, over the whole text. Trimming cannot lower the count, since it drops
  // only rows without a letter.
  if (hebrewLetterCount(block.text) < 2) return std::nullopt;
  for (std::vector<OCRWord>& row : rows) {
    // Moves the words out of `rows`, so it has to follow joinLines, which still reads them.
    std::move(row.begin(), row.end(), std::back_inserter(block.words));
  }
  // Computed from the kept words only, so trimmed rows do not enlarge the box. At least one word
  // is left here, as unionOfWords requires.
  block.box = unionOfWords(block.words);
  return block;
}

std::vector<std::string> allLines(std::span<const OCRRect> boxes, std::span<const OCRWord> words) {
  std::vector<std::vector<OCRWord>> rows;
  for (const std::vector<std::size_t>& row : ReadingOrder::rows(boxes, 0.5)) {
    std::vector<OCRWord> kept;
    for (std::size_t index : row) {
      // words[i] belongs to boxes[i]; boxes beyond the end of a short answer are treated as having
      // no text.
      if (index < words.size() && !words[index].text.empty()) kept.push_back(words[index]);
    }
    if (!kept.empty()) rows.push_back(std::move(kept));
  }
  return ReadingOrder::lines(rows);
}

}  // namespace ocr::BlockReader
