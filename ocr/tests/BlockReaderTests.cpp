#include "ocr/BlockReader.h"

#include <gtest/gtest.h>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ocr {
namespace {

using BlockReader::SelectedBlock;
using Rows = std::vector<std::vector<std::size_t>>;

// Word boxes with the text a recogniser would read in each.
struct Page {
  std::vector<OCRRect> boxes;
  std::vector<std::string> texts;

  std::size_t add(OCRRect box, std::string text = "שלום") {
    boxes.push_back(box);
    texts.push_back(std::move(text));
    return boxes.size() - 1;
  }

  // A line of words 60 wide and `height` high, 10 apart, at top `y`, given
  // in reading order from the right edge `right` leftwards (as Hebrew is
  // written). Returns the indices of its words.
  std::vector<std::size_t> hebrewLine(double y, std::vector<std::string> words,
                                      double height = 20, double right = 200) {
    std::vector<std::size_t> out;
    double x = right - 60;
    for (std::string& word : words) {
      out.push_back(add({x, y, 60, height}, std::move(word)));
      x -= 70;
    }
    return out;
  }

  // The same, written left to right from `left`.
  std::vector<std::size_t> latinLine(double y, std::vector<std::string> words,
                                     double left = 0) {
    std::vector<std::size_t> out;
    double x = left;
    for (std::string& word : words) {
      out.push_back(add({x, y, 60, 20}, std::move(word)));
      x += 70;
    }
    return out;
  }
};

// Reads the page's texts for the boxes it is given, counting its calls and
// how often each box was read.
struct FakeRecognizer {
  explicit FakeRecognizer(const Page& page) : page(page) {}

  const Page& page;
  int calls = 0;
  std::map<std::size_t, int> reads;
  std::optional<int> failingCall;  // 1 for the first call

  std::expected<std::vector<OCRWord>, std::string> operator()(std::span<const OCRRect> boxes) {
    ++calls;
    if (failingCall == calls) return std::unexpected("the recogniser failed");
    std::vector<OCRWord> words;
    for (const OCRRect& box : boxes) {
      const auto at = std::find(page.boxes.begin(), page.boxes.end(), box);
      EXPECT_NE(at, page.boxes.end());
      const auto index = static_cast<std::size_t>(at - page.boxes.begin());
      ++reads[index];
      words.push_back({box, page.texts[index], 0.9f});
    }
    return words;
  }

  bool readNoBoxTwice() const {
    return std::all_of(reads.begin(), reads.end(), [](const auto& r) { return r.second == 1; });
  }
};

OCRPoint centreOf(const OCRRect& box) { return {box.midX(), box.midY()}; }

// ---- Text tests --------------------------------------------------------------------------

TEST(BlockReaderText, CountsHebrewLettersAndLetters) {
  struct Case {
    const char* text;
    std::size_t hebrew;
    bool letter;
  };
  const Case cases[] = {
      {"שלום", 4, true},
      {"ךםןףץ", 5, true},            // final forms
      {"שָׁלוֹם", 4, true},           // points ride on their letters
      {"\u05F0\u05B0", 0, true},     // a ligature and a lone point: not letters alef to tav
      {"abc", 0, true},
      {"Привет", 0, true},
      {"12.5 - 7!", 0, false},
      {"\"'", 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BlockReader::hebrewLetterCount(c.text), c.hebrew);
    EXPECT_EQ(BlockReader::hasLetter(c.text), c.letter);
  }
}

// ---- Choosing the block -------------------------------------------------------------------

TEST(BlockReaderSelection, NearestBoxWithinReachOfItsHeight) {
  const std::vector<OCRRect> one = {{100, 100, 50, 20}};
  struct Case {
    OCRPoint point;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {{125, 110}, 0},             // inside
      {{160, 110}, 0},             // 10 to the right, reach 12
      {{162, 110}, 0},             // exactly at reach
      {{163, 110}, std::nullopt},  // 13 away
      {{156, 128}, 0},             // 6 across and 8 down: 10 away
      {{90, 90}, std::nullopt},    // 14.1 away at the corner
      {{125, 87}, std::nullopt},   // 13 above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
    EXPECT_EQ(BlockReader::nearestBox(one, c.point), c.expected);
  }

  // Inside two overlapping boxes, the earlier one.
  const std::vector<OCRRect> overlapping = {{0, 0, 100, 20}, {50, 0, 100, 20}};
  EXPECT_EQ(BlockReader::nearestBox(overlapping, {75, 10}), 0u);
  // The nearer of two, the earlier on a tie.
  const std::vector<OCRRect> two = {{0, 0, 40, 20}, {50, 0, 40, 20}};
  EXPECT_EQ(BlockReader::nearestBox(two, {46, 10}), 1u);
  EXPECT_EQ(BlockReader::nearestBox(two, {45, 10}), 0u);
  // A taller box reaches further than a nearer small one.
  const std::vector<OCRRect> sizes = {{0, 0, 40, 10}, {60, 0, 40, 40}};
  EXPECT_EQ(BlockReader::nearestBox(sizes, {50, 5}), 1u);
  EXPECT_EQ(BlockReader::nearestBox({}, {0, 0}), std::nullopt);
}

TEST(BlockReaderSelection, RowChainReachesStepByStep) {
  // Gaps of 30 and 45 between three words, a word far to the left.
  const std::vector<OCRRect> boxes = {
      {0, 0, 50, 20}, {80, 0, 50, 20}, {175, 0, 50, 20}, {-200, 0, 50, 20}, {0, 100, 50, 20}};
  const std::vector<std::size_t> row = {3, 0, 1, 2};
  const std::size_t first[] = {0};
  EXPECT_EQ(BlockReader::rowChain(boxes, first, row, 40), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(BlockReader::rowChain(boxes, first, row, 45), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(BlockReader::rowChain(boxes, first, row, 150),
            (std::vector<std::size_t>{3, 0, 1, 2}));
  // A seed from another row reaches into this one but is not part of it.
  const std::size_t below[] = {4};
  EXPECT_EQ(BlockReader::rowChain(boxes, below, row, 40), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(BlockReader::rowChain(boxes, {}, row, 40), (std::vector<std::size_t>{}));
}

TEST(BlockReaderSelection, MedianIsTheUpperMiddle) {
  EXPECT_EQ(BlockReader::median({}), 0);
  EXPECT_EQ(BlockReader::median({3}), 3);
  EXPECT_EQ(BlockReader::median({2, 1}), 2);
  EXPECT_EQ(BlockReader::median({5, 1, 3}), 3);
}

TEST(BlockReaderSelection, TheRowPartStopsAtAWideGap) {
  // Reference height 20: words 30 apart join (limit 40), 45 apart do not.
  const std::vector<OCRRect> boxes = {{0, 0, 50, 20}, {80, 0, 50, 20}, {175, 0, 50, 20}};
  const auto block = BlockReader::selectBlock(boxes, {25, 10});
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, (SelectedBlock{{{0, 1}}, 0}));
  EXPECT_EQ(BlockReader::selectBlock(boxes, {25, 40}), std::nullopt);

  // The reference height comes from the words near the pointer: a tall word
  // out of reach of a short pointer word does not raise it.
  const std::vector<OCRRect> mixed = {{0, 0, 50, 10}, {55, 0, 50, 10}, {125, -5, 50, 40}};
  EXPECT_EQ(BlockReader::selectBlock(mixed, {25, 5}), (SelectedBlock{{{0, 1}}, 0}));
}

TEST(BlockReaderSelection, GrowsWhileTheNextRowBelongsToTheParagraph) {
  // The pointer's line: three words 0..200, 20 high, at the top. h = 20.
  struct Case {
    const char* name;
    OCRRect nextWord;  // one word on the line below
    std::size_t rows;
  };
  const Case cases[] = {
      {"close below", {0, 30, 60, 20}, 2},
      {"gap at the limit", {0, 52, 60, 20}, 2},  // 32 = 1.6 h
      {"gap too wide", {0, 55, 60, 20}, 1},      // 35
      {"tall at the limit", {0, 30, 60, 30}, 2},
      {"too tall", {0, 30, 60, 40}, 1},
      {"short at the limit", {0, 30, 60, 13}, 2},
      {"too short", {0, 30, 60, 12}, 1},
      {"within h to the side", {220, 30, 60, 20}, 2},
      {"beyond h to the side", {221, 30, 60, 20}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.hebrewLine(0, {"א", "ב", "ג"});
    page.add(c.nextWord);
    const auto block = BlockReader::selectBlock(page.boxes, {100, 10});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->rows.size(), c.rows);
    EXPECT_EQ(block->pointerRow, 0u);
  }

  // Growth upwards uses the same tests and moves the pointer's row down.
  Page page;
  page.hebrewLine(0, {"א"}, 20, 60);
  page.hebrewLine(30, {"ב"}, 20, 60);
  page.hebrewLine(60, {"ג"}, 20, 60);
  page.hebrewLine(125, {"ד"}, 20, 60);  // 45 below: too far
  EXPECT_EQ(BlockReader::selectBlock(page.boxes, {30, 70}), (SelectedBlock{{{0}, {1}, {2}}, 2}));
}

TEST(BlockReaderSelection, GrowthGoesThroughTheRowPartsNotAround) {
  // A word of the next line reaches the block's area, but the line's part
  // then starts from it: the far word on that line stays out.
  Page page;
  page.hebrewLine(0, {"א", "ב"});                 // 70..200
  page.add({150, 30, 60, 20}, "ג");               // seed
  page.add({300, 30, 60, 20}, "ד");               // 90 further: out of reach
  const auto block = BlockReader::selectBlock(page.boxes, {100, 10});
  ASSERT_TRUE(block);
  EXPECT_EQ(block->rows, (Rows{{0, 1}, {2}}));

  // A line reaches the block as a whole, not only the line before it: a
  // short line at the right, then one at the left under the wide first line.
  Page steps;
  steps.latinLine(0, {"a", "b", "c", "d", "e", "f"});  // 0..410
  steps.add({350, 30, 60, 20}, "g");
  steps.add({0, 60, 60, 20}, "h");
  const auto stepped = BlockReader::selectBlock(steps.boxes, {30, 10});
  ASSERT_TRUE(stepped);
  EXPECT_EQ(stepped->rows, (Rows{{0, 1, 2, 3, 4, 5}, {6}, {7}}));

  // A row out of reach ends the growth, even when a row after it would fit.
  Page gap;
  gap.hebrewLine(0, {"א", "ב", "ג"});  // 0..200
  gap.add({500, 25, 60, 20}, "ד");
  gap.hebrewLine(50, {"ה", "ו", "ז"});
  EXPECT_EQ(BlockReader::selectBlock(gap.boxes, {100, 10}), (SelectedBlock{{{0, 1, 2}}, 0}));
}

TEST(BlockReaderSelection, AtMostTenRowsAboveFirst) {
  Page page;
  for (int line = 0; line < 15; ++line) page.hebrewLine(30.0 * line, {"א", "ב"});
  auto rowsFrom = [](std::size_t first, std::size_t count) {
    Rows rows;
    for (std::size_t line = first; line < first + count; ++line) {
      rows.push_back({2 * line, 2 * line + 1});
    }
    return rows;
  };
  struct Case {
    int pointerLine;
    std::size_t firstRow;
    std::size_t pointerRow;
  };
  const Case cases[] = {{7, 0, 7}, {12, 3, 9}, {2, 0, 2}, {14, 5, 9}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointerLine);
    const auto block = BlockReader::selectBlock(page.boxes, {100, 30.0 * c.pointerLine + 10});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->rows, rowsFrom(c.firstRow, 10));
    EXPECT_EQ(block->pointerRow, c.pointerRow);
  }
}

TEST(BlockReaderSelection, NoRowAddedPastTheWordLimit) {
  // Five lines of small words; the pointer on the middle one. Rows above come
  // first; a row is still added while the block holds at most 119 words.
  struct Case {
    std::vector<std::size_t> wordsPerLine;
    std::size_t firstLine;
    std::size_t rows;
  };
  const Case cases[] = {
      {{20, 20, 20, 20, 20}, 0, 5},
      {{39, 39, 39, 39, 39}, 0, 4},  // 117 words after the rows above
      {{40, 40, 40, 40, 40}, 0, 3},  // 120
      {{60, 60, 59, 60, 60}, 0, 3},  // 119 after one row above, so one more
      {{60, 60, 60, 60, 60}, 1, 2},  // 120 after one row above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wordsPerLine[2]);
    std::vector<OCRRect> boxes;
    for (int line = 0; line < 5; ++line) {
      for (std::size_t k = 0; k < c.wordsPerLine[static_cast<std::size_t>(line)]; ++k) {
        boxes.push_back({15.0 * static_cast<double>(k), 30.0 * line, 10, 20});
      }
    }
    const auto block = BlockReader::selectBlock(boxes, {5, 70});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->rows.size(), c.rows);
    EXPECT_EQ(block->pointerRow, 2 - c.firstLine);
    EXPECT_EQ(block->rows.front().size(), c.wordsPerLine[c.firstLine]);
  }
}

// ---- Joining lines ---------------------------------------------------------------------

// A row of one word spanning `from` to `to`.
std::vector<OCRWord> rowOf(std::string text, double from, double to, double y = 0) {
  return {{{from, y, to - from, 20}, std::move(text), 0.9f}};
}

TEST(BlockReaderJoin, SpaceWhereALineRunsOnElseLineFeed) {
  struct Case {
    const char* name;
    std::vector<std::vector<OCRWord>> rows;
    std::string expected;
  };
  const Case cases[] = {
      {"no rows", {}, ""},
      {"one line", {rowOf("שלום", 0, 300)}, "שלום"},
      {"two full lines", {rowOf("שלום", 0, 300), rowOf("עולם", 0, 300, 30)}, "שלום עולם"},
      {"a full line runs on into a short one",
       {rowOf("שלום", 0, 300), rowOf("עולם", 200, 300, 30)}, "שלום עולם"},
      {"nearly full", {rowOf("שלום", 45, 300), rowOf("עולם", 0, 300, 30)}, "שלום עולם"},
      {"just short of full", {rowOf("שלום", 46, 300), rowOf("עולם", 0, 300, 30)},
       "שלום\nעולם"},
      {"end of a paragraph",
       {rowOf("אחת", 0, 300), rowOf("שתיים", 100, 300, 30), rowOf("שלוש", 0, 300, 60)},
       "אחת שתיים\nשלוש"},
      {"centred heading",
       {rowOf("כותרת", 100, 200), rowOf("משנה", 75, 225, 30), rowOf("גוף", 0, 300, 60)},
       "כותרת משנה גוף"},
      {"centred heading ending a sentence",
       {rowOf("כותרת.", 100, 200), rowOf("משנה", 75, 225, 30), rowOf("גוף", 0, 300, 60)},
       "כותרת.\nמשנה גוף"},
      {"centred question",
       {rowOf("מה?", 100, 200), rowOf("משנה!", 75, 225, 30), rowOf("גוף", 0, 300, 60)},
       "מה?\nמשנה!\nגוף"},
      // Same mid-point but one edge in line: not centred.
      {"aligned short lines",
       {rowOf("אחת", 0, 200), rowOf("שתיים", 0, 200, 30), rowOf("שלוש", 0, 300, 60)},
       "אחת\nשתיים\nשלוש"},
      // Mid-points 20 apart (limit 24), edges 50 and 90 apart.
      {"centred a little off",
       {rowOf("אחת", 100, 200), rowOf("שתיים", 50, 290, 30), rowOf("שלוש", 0, 300, 60)},
       "אחת שתיים\nשלוש"},
      // Mid-points close, but the left edges only 15 apart (limit 18).
      {"edges too close to call centred",
       {rowOf("אחת", 100, 200), rowOf("שתיים", 85, 210, 30), rowOf("שלוש", 0, 300, 60)},
       "אחת\nשתיים שלוש"},
      {"off centre", {rowOf("אחת", 100, 200), rowOf("שתיים", 50, 200, 30),
                      rowOf("שלוש", 0, 300, 60)},
       "אחת\nשתיים\nשלוש"},
      // A row without a line: no geometry, every line on its own.
      {"a blank row",
       {rowOf("שלום", 0, 300), rowOf(" ", 0, 300, 30), rowOf("עולם", 0, 300, 60)},
       "שלום\nעולם"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BlockReader::joinLines(c.rows), c.expected);
  }
}

// ---- Reading the block ------------------------------------------------------------------------

TEST(BlockReaderRead, RecognisesThePointerRowFirstThenTheRest) {
  Page page;
  page.hebrewLine(0, {"אחד", "שניים", "שלושה"});
  const auto pointerLine = page.hebrewLine(30, {"ארבעה", "חמישה", "שישה"});
  page.hebrewLine(60, {"שבעה", "שמונה"}, 20, 200);
  FakeRecognizer recognizer{page};
  const auto result =
      BlockReader::readBlock(page.boxes, centreOf(page.boxes[pointerLine[1]]), recognizer);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  const OCRBlock& block = **result;
  // Full lines run on into the next one.
  EXPECT_EQ(block.text, "אחד שניים שלושה ארבעה חמישה שישה שבעה שמונה");
  EXPECT_EQ(block.box, (OCRRect{0, 0, 200, 80}));
  ASSERT_EQ(block.words.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(block.words[i], (OCRWord{page.boxes[i], page.texts[i], 0.9f}));
  }
  EXPECT_EQ(recognizer.calls, 2);
  EXPECT_EQ(recognizer.reads.size(), 8u);
  EXPECT_TRUE(recognizer.readNoBoxTwice());
}

TEST(BlockReaderRead, TheNeighboursOnlyWhenThePointerRowHasNoHebrew) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> lines;  // Hebrew lines hold a Hebrew word
    int pointerLine;
    std::optional<std::string> text;
    int calls;
    std::size_t boxesRead;
  };
  const Case cases[] = {
      {"one Hebrew line", {{"שלום", "עולם"}}, 0, "שלום עולם", 1, 2},
      {"one Latin line", {{"hello", "world"}}, 0, std::nullopt, 1, 2},
      {"Latin with Hebrew below", {{"abc"}, {"hello"}, {"שלום"}, {"עולם"}}, 1,
       "abc hello שלום עולם", 3, 4},
      {"Latin between Hebrew lines", {{"שלום"}, {"hello"}, {"עולם"}}, 1, "שלום hello עולם", 2,
       3},
      {"Latin all round", {{"abc"}, {"hello"}, {"def"}, {"שלום"}, {"עולם"}}, 1, std::nullopt, 2,
       3},
      {"Latin top line, Latin below", {{"hello"}, {"world"}, {"שלום"}}, 0, std::nullopt, 2, 2},
      {"Latin bottom line, Hebrew above", {{"שלום"}, {"world"}}, 1, "שלום world", 2, 2},
      // One Hebrew letter is no Hebrew word.
      {"a single Hebrew letter", {{"ש"}, {"abc"}, {"ב"}}, 1, std::nullopt, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    std::vector<std::vector<std::size_t>> lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      lines.push_back(page.hebrewLine(30.0 * static_cast<double>(i), c.lines[i]));
    }
    page.add({500, 0, 60, 20}, "far");  // another column, never read
    page.boxes.back().x = 600;
    FakeRecognizer recognizer{page};
    const OCRPoint point = centreOf(page.boxes[lines[c.pointerLine].front()]);
    const auto result = BlockReader::readBlock(page.boxes, point, recognizer);
    ASSERT_TRUE(result.has_value());
    if (c.text) {
      ASSERT_TRUE(result->has_value());
      EXPECT_EQ((*result)->text, *c.text);
    } else {
      EXPECT_FALSE(result->has_value());
    }
    EXPECT_EQ(recognizer.calls, c.calls);
    EXPECT_EQ(recognizer.reads.size(), c.boxesRead);
    EXPECT_TRUE(recognizer.readNoBoxTwice());
  }
}

TEST(BlockReaderRead, NoBoxNearThePointReadsNothing) {
  Page page;
  page.hebrewLine(0, {"שלום"});
  FakeRecognizer recognizer{page};
  const auto result = BlockReader::readBlock(page.boxes, {500, 500}, recognizer);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(recognizer.calls, 0);
}

TEST(BlockReaderRead, LetterlessRowsAreTrimmedOnlyAtTheEdges) {
  Page page;
  page.hebrewLine(0, {"12", "-"});
  page.hebrewLine(30, {"שלום", "עולם"});
  page.hebrewLine(60, {"3.5", "%"});
  page.hebrewLine(90, {"ספר", "טוב"});
  page.hebrewLine(120, {"—"});
  page.hebrewLine(150, {"", ""});  // read as nothing
  FakeRecognizer recognizer{page};
  const auto result = BlockReader::readBlock(page.boxes, centreOf(page.boxes[2]), recognizer);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  const OCRBlock& block = **result;
  EXPECT_EQ(block.text, "שלום עולם 3.5 % ספר טוב");
  EXPECT_EQ(block.box, (OCRRect{70, 30, 130, 80}));
  ASSERT_EQ(block.words.size(), 6u);
  EXPECT_EQ(block.words.front().text, "שלום");
  EXPECT_EQ(block.words.back().text, "טוב");
  EXPECT_EQ(recognizer.reads.size(), page.boxes.size());
}

TEST(BlockReaderRead, WordsReadAsNothingAreLeftOut) {
  Page page;
  page.hebrewLine(0, {"שלום", "", "עולם"});
  page.hebrewLine(30, {"", ""});
  page.hebrewLine(60, {"ספר"});
  FakeRecognizer recognizer{page};
  const auto result = BlockReader::readBlock(page.boxes, centreOf(page.boxes[0]), recognizer);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  const OCRBlock& block = **result;
  EXPECT_EQ(block.text, "שלום עולם ספר");
  EXPECT_EQ(block.words.size(), 3u);
  EXPECT_EQ(block.box, (OCRRect{0, 0, 200, 80}));
}

TEST(BlockReaderRead, RecogniserErrorsComeBackUnchanged) {
  for (int failing : {1, 2, 3}) {
    SCOPED_TRACE(failing);
    Page page;
    page.hebrewLine(0, {"abc"});
    page.hebrewLine(30, {"def"});
    page.hebrewLine(60, {"שלום"});
    page.hebrewLine(90, {"עולם"});
    FakeRecognizer recognizer{page};
    recognizer.failingCall = failing;
    const auto result = BlockReader::readBlock(page.boxes, centreOf(page.boxes[1]), recognizer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the recogniser failed");
    EXPECT_EQ(recognizer.calls, failing);
  }
}

// ---- Reading everything ---------------------------------------------------------------------

TEST(BlockReaderReadAll, EveryLineInOrderWithOneRecognition) {
  Page page;
  // Lines given out of order, one of them read as nothing.
  page.latinLine(60, {"third", "line"});
  page.hebrewLine(0, {"שלום", "עולם"});
  page.hebrewLine(30, {"", ""});
  page.latinLine(90, {"4"});
  page.hebrewLine(4, {"ב"}, 20, 600);  // far to the right of the first line, at its height
  FakeRecognizer recognizer{page};
  const auto lines = BlockReader::readAll(page.boxes, recognizer);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<std::string>{"ב שלום עולם", "third line", "4"}));
  EXPECT_EQ(recognizer.calls, 1);

  FakeRecognizer failing{page};
  failing.failingCall = 1;
  const auto failed = BlockReader::readAll(page.boxes, failing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "the recogniser failed");

  Page empty;
  FakeRecognizer none{empty};
  EXPECT_EQ(BlockReader::readAll(empty.boxes, none)->size(), 0u);
}

}  // namespace
}  // namespace ocr
