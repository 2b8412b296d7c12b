#pragma once

// Reading the block of text under a point, and every line of a picture, from
// the picture's word boxes and a recogniser.
//
// The recogniser is any callable that takes the boxes to read, as
// std::span<const OCRRect>, and answers std::expected<std::vector<OCRWord>, E>:
// one word per box, in order, each with the box it was given (an empty text
// when it could not be read). Its error comes back to the caller unchanged.
//
// readBlock recognises lazily: the pointer's row first, its neighbours only
// when that row holds no Hebrew, then the rest of the block, and no box twice.

#include "ocr/OCRBlock.h"
#include "ocr/OCRRect.h"
#include "ocr/OCRWord.h"

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ocr::BlockReader {

// --- Text tests ------------------------------------------------------------------

// The characters of `text` whose first scalar is a Hebrew letter, alef to tav
// with the final forms (U+05D0 to U+05EA).
std::size_t hebrewLetterCount(std::string_view text);

// Whether `text` holds a letter of any script (a character whose first scalar
// is Alphabetic).
bool hasLetter(std::string_view text);

// --- Choosing the block ------------------------------------------------------------

// The box nearest `point` among those within 0.6 of their own height of it;
// the earliest on a tie. None when no box is that near.
std::optional<std::size_t> nearestBox(std::span<const OCRRect> boxes, OCRPoint point);

// The members of `row` reached from `seeds` by steps of at most `gap` sideways
// (each step measured from everything reached so far), in the row's order.
// Seeds outside the row are not returned.
std::vector<std::size_t> rowChain(std::span<const OCRRect> boxes,
                                  std::span<const std::size_t> seeds,
                                  std::span<const std::size_t> row, double gap);

// The element at position count / 2 of the values sorted ascending (the upper
// middle one for an even count); 0 for none.
double median(std::vector<double> values);

// A block: its rows of box indices, top first, and which of them holds the
// pointer.
struct SelectedBlock {
  std::vector<std::vector<std::size_t>> rows;
  std::size_t pointerRow = 0;

  bool operator==(const SelectedBlock&) const = default;
};

inline constexpr std::size_t kMostRows = 10;
inline constexpr std::size_t kWordsBeforeLastRow = 119;

// The paragraph around the box nearest `point`: the part of its row within
// reach of it, then the rows above and below that stand close enough and hold
// text of about the same height. At most 10 rows; no further row is added
// once it holds more than 119 words. None when no box is near the point.
std::optional<SelectedBlock> selectBlock(std::span<const OCRRect> boxes, OCRPoint point);

// The block's rows of words as one text: a space where a line runs on (a
// full-width line, or a centred line that does not end a sentence), else a
// line feed.
std::string joinLines(std::span<const std::vector<OCRWord>> rows);

// --- Recognising ---------------------------------------------------------------------

// The words recognised so far during one read, by box index.
class WordCache {
 public:
  WordCache(std::span<const OCRRect> boxes, SelectedBlock block);

  const SelectedBlock& block() const { return block_; }

  // The boxes of the rows at `positions` that are not recognised yet: their
  // indices and their rectangles, in row order.
  std::pair<std::vector<std::size_t>, std::vector<OCRRect>> missing(
      std::span<const std::size_t> positions) const;
  // Keeps the recogniser's answer for the boxes `indices` (one word each, in
  // order; a box without an answer keeps an empty word).
  void store(std::span<const std::size_t> indices, std::vector<OCRWord> words);

  // Whether a recognised word of those rows has at least 2 Hebrew letters.
  bool rowsHaveHebrew(std::span<const std::size_t> positions) const;

  // The block from the recognised words, once every row is recognised: rows
  // without text left out, rows without a letter trimmed from both ends, the
  // rest joined. None when nothing is left or the text has fewer than 2
  // Hebrew letters.
  std::optional<OCRBlock> finish() const;

 private:
  std::span<const OCRRect> boxes_;
  SelectedBlock block_;
  std::map<std::size_t, OCRWord> words_;
};

// The rows of the recognised words as lines, for a whole picture: rows of the
// boxes, words without text left out, rows left empty dropped.
std::vector<std::string> allLines(std::span<const OCRRect> boxes, std::span<const OCRWord> words);

template <typename Recognize>
using ErrorOf =
    typename std::invoke_result_t<Recognize&, std::span<const OCRRect>>::error_type;

// The block of text under `point`, or none when no box is near it or the
// block holds no Hebrew. A recogniser error ends the read and is returned.
template <typename Recognize>
std::expected<std::optional<OCRBlock>, ErrorOf<Recognize>> readBlock(
    std::span<const OCRRect> boxes, OCRPoint point, Recognize&& recognize) {
  using Result = std::expected<std::optional<OCRBlock>, ErrorOf<Recognize>>;
  std::optional<SelectedBlock> selected = selectBlock(boxes, point);
  if (!selected) return Result(std::in_place);
  WordCache cache(boxes, std::move(*selected));

  // Recognises in one call what the rows at `positions` still lack; false
  // when the recogniser failed, its error kept in `failure`.
  std::optional<ErrorOf<Recognize>> failure;
  auto recognizeRows = [&](std::span<const std::size_t> positions) {
    auto [indices, rects] = cache.missing(positions);
    if (indices.empty()) return true;
    auto words = recognize(std::span<const OCRRect>(rects));
    if (!words) {
      failure.emplace(std::move(words).error());
      return false;
    }
    cache.store(indices, std::move(*words));
    return true;
  };

  const std::size_t pointer = cache.block().pointerRow;
  const std::size_t pointerRow[] = {pointer};
  if (!recognizeRows(pointerRow)) return Result(std::unexpect, std::move(*failure));
  if (!cache.rowsHaveHebrew(pointerRow)) {
    std::vector<std::size_t> neighbours;
    if (pointer > 0) neighbours.push_back(pointer - 1);
    if (pointer + 1 < cache.block().rows.size()) neighbours.push_back(pointer + 1);
    if (neighbours.empty()) return Result(std::in_place);
    if (!recognizeRows(neighbours)) return Result(std::unexpect, std::move(*failure));
    if (!cache.rowsHaveHebrew(neighbours)) return Result(std::in_place);
  }
  std::vector<std::size_t> everyRow(cache.block().rows.size());
  for (std::size_t i = 0; i < everyRow.size(); ++i) everyRow[i] = i;
  if (!recognizeRows(everyRow)) return Result(std::unexpect, std::move(*failure));
  return Result(cache.finish());
}

// Every line of the picture in reading order, all boxes recognised in one
// call. No Hebrew test, trimming or joining.
template <typename Recognize>
std::expected<std::vector<std::string>, ErrorOf<Recognize>> readAll(
    std::span<const OCRRect> boxes, Recognize&& recognize) {
  using Result = std::expected<std::vector<std::string>, ErrorOf<Recognize>>;
  if (boxes.empty()) return Result(std::vector<std::string>{});
  auto words = recognize(boxes);
  if (!words) return Result(std::unexpect, std::move(words).error());
  return Result(allLines(boxes, *words));
}

}  // namespace ocr::BlockReader
