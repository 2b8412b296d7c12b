#pragma once

// From word boxes to rows, and from rows of recognised words to lines of text.
//
// Boxes are grouped into rows along the text's tilt; each row's words are put
// in reading order (right to left for Hebrew and the other scripts of
// U+0590 to U+077F, left to right for Latin and other alphabets, with
// embedded runs of the other direction kept in their own order) and joined
// into a line. Everything here is a pure function of its arguments.
//
// Geometry is in picture pixels, origin at the top left, y growing downwards.

#include "ocr/OCRRect.h"
#include "ocr/OCRWord.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ocr::ReadingOrder {

enum class Direction { rightToLeft, leftToRight };

// --- Letter classes ------------------------------------------------------------
// A right-to-left letter is any scalar from U+0590 to U+077F (Hebrew with its
// points and marks, Arabic, Syriac, Arabic Supplement). A left-to-right letter
// is an Alphabetic scalar below U+0590. Digits, punctuation, symbols, spaces
// and everything from U+0780 up are neither.

bool isRightToLeftLetter(char32_t scalar);
bool isLeftToRightLetter(char32_t scalar);
bool hasRightToLeftLetter(std::string_view text);
bool hasLeftToRightLetter(std::string_view text);

struct LetterCounts {
  std::size_t rightToLeft = 0;
  std::size_t leftToRight = 0;

  bool operator==(const LetterCounts&) const = default;
};

// The letters of each class over all the words' texts.
LetterCounts letterCounts(std::span<const OCRWord> words);

// --- Rows ----------------------------------------------------------------------

// The box indices of each row, rows top first. Within a row the indices come
// group by group (boxes chained along the line), each group ascending; the
// engine's callers put a row's words in reading order with lines().
// `tolerance` scales the vertical distance (in median box heights) within
// which pieces of one line still count as the same row.
std::vector<std::vector<std::size_t>> rows(std::span<const OCRRect> boxes, double tolerance);

// A box's link to its nearest neighbour to the right on the same text line.
struct Link {
  std::size_t from = 0;
  std::size_t to = 0;
  double slope = 0;  // rise in y per unit of x between the two box centres

  bool operator==(const Link&) const = default;
};

// For each box, the link to the cheapest neighbour to its right, judged along
// lines of slope `slope`: a neighbour more than two of the box's heights away,
// or off the line by more than `tolerance` times the smaller height, is no
// neighbour.
std::vector<Link> links(std::span<const OCRRect> boxes, double slope, double tolerance);

// The text's tilt from the links' slopes: their median when the links agree
// on its side of zero, limited to ±0.35; 0 for fewer than 4 links, mixed
// signs or a tilt under 0.02.
double skew(std::span<const Link> links);

// Mean y at which lines of `slope` through the boxes' centres cross x = 0.
double level(std::span<const OCRRect> boxes, std::span<const std::size_t> indices, double slope);

// A closed range of x.
struct Span {
  double from = 0;
  double to = 0;

  bool overlaps(const Span& other) const { return from <= other.to && other.from <= to; }
  bool operator==(const Span&) const = default;
};

// From the leftmost left edge to the rightmost right edge of the boxes.
Span span(std::span<const OCRRect> boxes, std::span<const std::size_t> indices);

// --- Words in reading order ------------------------------------------------------

// Per row, left to right when a row with a right-to-left letter sits among
// mostly left-to-right rows: at least `minimum` lettered rows within `window`
// rows of it, holding at least `factor` times as many left-to-right letters
// as right-to-left ones. Otherwise none: the row decides from its own words.
std::vector<std::optional<Direction>> rowDirections(std::span<const LetterCounts> counts,
                                                    std::size_t window = 2, double factor = 4,
                                                    std::size_t minimum = 3);

// The words of one row in reading order. Without a direction it is decided
// from the words themselves.
std::vector<OCRWord> orderWords(std::vector<OCRWord> words, std::optional<Direction> direction);

// One line per row that still has text after blank words are dropped, in the
// order of the rows, each with its words in reading order and its Hebrew
// abbreviation marks restored.
std::vector<std::string> lines(std::span<const std::vector<OCRWord>> rows);

// The recogniser reads the abbreviation marks " and ' of a few common Hebrew
// abbreviations as the letter yod; this puts them back.
std::string restoreAbbreviationMarks(std::string_view line);

}  // namespace ocr::ReadingOrder
