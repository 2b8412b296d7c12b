#include "ocr/ReadingOrder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ocr {
namespace {

using ReadingOrder::Direction;
using ReadingOrder::LetterCounts;
using ReadingOrder::Link;
using Rows = std::vector<std::vector<std::size_t>>;

// A box of the given height whose centre lies on y = base + slope * x.
OCRRect onLine(double x, double width, double height, double base, double slope) {
  const double centreY = base + slope * (x + width / 2);
  return {x, centreY - height / 2, width, height};
}

// A word at `x` on a line of words 40 wide and 20 high.
OCRWord word(double x, std::string text) { return {{x, 100, 40, 20}, std::move(text), 0.9f}; }

std::vector<std::string> texts(const std::vector<OCRWord>& words) {
  std::vector<std::string> out;
  for (const OCRWord& w : words) out.push_back(w.text);
  return out;
}

// ---- Letter classes -------------------------------------------------------------

TEST(ReadingOrderLetters, ClassesFollowTheScalarRanges) {
  struct Case {
    const char* text;
    bool rightToLeft;
    bool leftToRight;
  };
  const Case cases[] = {
      {"שלום", true, false},
      {"سلام", true, false},        // Arabic
      {"\u05B0", true, false},      // a Hebrew point alone
      {"\u077F", true, false},      // last scalar of the range
      {"\u0780", false, false},     // Thaana: past the range, not counted at all
      {"Привет", false, true},      // Cyrillic
      {"\u0531", false, true},      // Armenian, below U+0590
      {"123 ,.!?", false, false},   // digits and punctuation
      {"\u0E01", false, false},     // Thai letter above U+0780
      {"abc שלום", true, true},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadingOrder::hasRightToLeftLetter(c.text), c.rightToLeft);
    EXPECT_EQ(ReadingOrder::hasLeftToRightLetter(c.text), c.leftToRight);
  }
  const std::vector<OCRWord> words = {word(0, "שלום"), word(50, "ab12"), word(100, "ד\"ר!")};
  EXPECT_EQ(ReadingOrder::letterCounts(words), (LetterCounts{6, 2}));
}

// ---- Links and skew ----------------------------------------------------------------

TEST(ReadingOrderLinks, EachBoxLinksToItsCheapestRightNeighbour) {
  const std::vector<OCRRect> boxes = {
      {0, 0, 40, 20},    // 0
      {50, 0, 40, 20},   // 1: 10 to the right of 0
      {45, 4, 40, 20},   // 2: closer, but 4 lower: cost 5 + 12 = 17 against 10
      {140, 0, 40, 20},  // 3: 50 right of 1 and 2, beyond twice their height
      {200, 9, 40, 20},  // 4: 20 right of 3, 9 lower: off the line at tolerance 0.4
  };
  const std::vector<Link> found = ReadingOrder::links(boxes, 0, 0.4);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Link{0, 1, 0.0}));
  EXPECT_EQ(found[1].from, 2u);
  EXPECT_EQ(found[1].to, 1u);  // centre 70 lies right of 2's centre 65
  EXPECT_DOUBLE_EQ(found[1].slope, -4.0 / 5.0);

  // Along a slope the lower box is on the line; equal costs keep the lower index.
  const std::vector<OCRRect> tilted = {{0, 0, 40, 20}, {50, 5, 40, 20}, {50, 5, 40, 20}};
  const std::vector<Link> along = ReadingOrder::links(tilted, 0.1, 0.1);
  ASSERT_EQ(along.size(), 1u);
  EXPECT_EQ(along[0].to, 1u);
  EXPECT_DOUBLE_EQ(along[0].slope, 0.1);
}

TEST(ReadingOrderSkew, MedianSlopeOnlyWhenTheLinksAgree) {
  struct Case {
    const char* name;
    std::vector<double> slopes;
    double expected;
  };
  const Case cases[] = {
      {"no links", {}, 0},
      {"three links", {0.1, 0.1, 0.1}, 0},
      {"four links", {0.1, 0.1, 0.1, 0.1}, 0.1},
      {"falling text", {-0.2, -0.1, -0.1, -0.05}, -0.1},
      {"quartiles on both sides of zero", {-0.1, -0.1, 0.1, 0.1, 0.1}, 0},
      {"a quartile of exactly zero", {0, 0, 0.1, 0.1}, 0},
      {"too small a tilt", {0.01, 0.015, 0.019, 0.019}, 0},
      {"the smallest tilt taken", {0.01, 0.015, 0.02, 0.03}, 0.02},
      {"steep", {0.5, 0.6, 0.7, 0.8}, 0.35},
      {"steep downwards", {-0.8, -0.7, -0.6, -0.5}, -0.35},
      {"median is the upper middle", {0.1, 0.2, 0.3, 0.4}, 0.3},
      {"order does not matter", {0.4, 0.1, 0.3, 0.2}, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Link> links;
    for (double slope : c.slopes) links.push_back({0, 1, slope});
    EXPECT_DOUBLE_EQ(ReadingOrder::skew(links), c.expected);
  }
}

// ---- Rows ---------------------------------------------------------------------------

TEST(ReadingOrderRows, GroupsBoxesIntoRowsTopFirst) {
  struct Case {
    const char* name;
    std::vector<OCRRect> boxes;
    Rows expected;
  };
  const Case cases[] = {
      {"no boxes", {}, {}},
      {"one box", {{10, 10, 40, 20}}, {{0}}},
      {"neighbours within twice the height", {{0, 0, 40, 20}, {70, 0, 40, 20}}, {{0, 1}}},
      // No link across the gap: two pieces at one level that do not overlap.
      {"neighbours far apart", {{0, 0, 40, 20}, {90, 0, 40, 20}}, {{0, 1}}},
      // Levels 8 apart (threshold 10), but one above the other.
      {"stacked boxes", {{0, 0, 100, 20}, {0, 8, 100, 20}}, {{0}, {1}}},
      // Spans that merely touch count as overlapping.
      {"touching spans", {{0, 0, 40, 20}, {40, 9.5, 40, 20}, {200, 0, 40, 20}},
       {{0, 2}, {1}}},
      {"spans a pixel apart", {{0, 0, 40, 20}, {41, 9.5, 40, 20}, {200, 0, 40, 20}},
       {{0, 2, 1}}},
      {"lines given bottom up",
       {{0, 100, 40, 20}, {50, 100, 40, 20}, {0, 50, 40, 20}, {0, 0, 40, 20}},
       {{3}, {2}, {0, 1}}},
      // A chain first, then the piece the chain could not reach.
      {"indices piece by piece", {{0, 0, 40, 20}, {300, 0, 40, 20}, {50, 0, 40, 20}},
       {{0, 2, 1}}},
      // Two pieces at exactly the same level keep their order.
      {"equal levels", {{0, 0, 100, 20}, {0, 0, 100, 20}, {0, 0, 100, 20}},
       {{0}, {1}, {2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadingOrder::rows(c.boxes, 0.5), c.expected);
  }
}

TEST(ReadingOrderRows, RowsOfEqualLevelKeepTheirOrder) {
  // Many boxes on top of one another: every one is its own row at the same
  // level, and the rows come out in box order every time.
  const std::vector<OCRRect> boxes(40, OCRRect{0, 0, 100, 20});
  Rows expected;
  for (std::size_t i = 0; i < boxes.size(); ++i) expected.push_back({i});
  EXPECT_EQ(ReadingOrder::rows(boxes, 0.5), expected);
}

TEST(ReadingOrderRows, SmallTextStillJoinsWithinFivePixels) {
  // Height 8 and tolerance 0.5 would allow 4 pixels; the floor is 5. The
  // boxes are too far apart to link, so only their levels decide.
  struct Case {
    double drop;
    Rows expected;
  };
  const Case cases[] = {{4.5, {{0, 1}}}, {5.0, {{0, 1}}}, {5.5, {{0}, {1}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    const std::vector<OCRRect> boxes = {{0, 0, 20, 8}, {100, c.drop, 20, 8}};
    EXPECT_EQ(ReadingOrder::rows(boxes, 0.5), c.expected);
  }
  // Taller text uses its own tolerance: 20 high allows 10.
  const std::vector<OCRRect> tall = {{0, 0, 20, 20}, {100, 9, 20, 20}};
  EXPECT_EQ(ReadingOrder::rows(tall, 0.5), (Rows{{0, 1}}));
  // Of two heights the taller one is the median: 12 high allows 6.
  const std::vector<OCRRect> mixed = {{0, 0, 20, 8}, {100, 3.5, 20, 12}};
  EXPECT_EQ(ReadingOrder::rows(mixed, 0.5), (Rows{{0, 1}}));
}

TEST(ReadingOrderRows, TiltedTextIsGroupedAlongTheTilt) {
  // Two lines rising 0.1 per pixel, each with a wide gap in the middle, so
  // each line is two chains that only their levels along the tilt can join.
  const std::vector<double> xs = {0, 50, 100, 300, 350, 400};
  std::vector<OCRRect> boxes;
  for (double base : {100.0, 160.0}) {
    for (double x : xs) boxes.push_back(onLine(x, 40, 20, base, 0.1));
  }
  EXPECT_EQ(ReadingOrder::rows(boxes, 0.5), (Rows{{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}}));

  // Three links are too few to trust a tilt: the chains' levels lie 27.5
  // apart and they stay separate rows.
  const std::vector<OCRRect> few = {onLine(0, 40, 20, 100, 0.1), onLine(50, 40, 20, 100, 0.1),
                                    onLine(100, 40, 20, 100, 0.1), onLine(300, 40, 20, 100, 0.1),
                                    onLine(350, 40, 20, 100, 0.1)};
  EXPECT_EQ(ReadingOrder::rows(few, 0.5), (Rows{{0, 1, 2}, {3, 4}}));
}

TEST(ReadingOrderRows, GeometryOfAPiece) {
  const std::vector<OCRRect> boxes = {{0, 0, 40, 20}, {100, 10, 40, 20}, {50, 90, 10, 10}};
  const std::vector<std::size_t> both = {0, 1};
  EXPECT_DOUBLE_EQ(ReadingOrder::level(boxes, both, 0), 15);
  EXPECT_DOUBLE_EQ(ReadingOrder::level(boxes, both, 0.1), 15 - 0.1 * 70);
  EXPECT_EQ(ReadingOrder::span(boxes, both), (ReadingOrder::Span{0, 140}));
  const std::vector<std::size_t> last = {2};
  EXPECT_EQ(ReadingOrder::span(boxes, last), (ReadingOrder::Span{50, 60}));
}

// ---- Directions ------------------------------------------------------------------------

TEST(ReadingOrderDirections, AHebrewRowAmongEnglishRowsReadsLeftToRight) {
  using D = std::optional<Direction>;
  constexpr D none = std::nullopt;
  constexpr D ltr = Direction::leftToRight;
  struct Case {
    const char* name;
    std::vector<LetterCounts> counts;
    std::vector<D> expected;
  };
  const Case cases[] = {
      {"no rows", {}, {}},
      {"among English", {{0, 20}, {0, 30}, {4, 0}, {0, 25}, {0, 10}},
       {none, none, ltr, none, none}},
      {"too few lettered rows", {{0, 0}, {0, 0}, {4, 0}, {0, 50}, {0, 0}},
       {none, none, none, none, none}},
      {"exactly four times", {{0, 10}, {4, 0}, {0, 6}}, {none, ltr, none}},
      {"just under four times", {{0, 10}, {4, 0}, {0, 5}}, {none, none, none}},
      {"a mixed row itself", {{0, 30}, {1, 30}, {0, 30}}, {none, ltr, none}},
      // The window reaches two rows each way and no further.
      {"window cut", {{4, 0}, {0, 0}, {0, 0}, {0, 100}, {0, 100}},
       {none, none, none, none, none}},
      {"all Hebrew", {{9, 0}, {9, 0}, {9, 0}}, {none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadingOrder::rowDirections(c.counts), c.expected);
  }
}

TEST(ReadingOrderWords, PutsARowInReadingOrder) {
  struct Case {
    const char* name;
    std::vector<OCRWord> words;  // in any order; x decides
    std::optional<Direction> direction;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Hebrew", {word(0, "ספר"), word(100, "שלום"), word(50, "בית")}, std::nullopt,
       {"שלום", "בית", "ספר"}},
      {"Latin", {word(100, "world"), word(0, "hello"), word(200, "again")}, std::nullopt,
       {"hello", "world", "again"}},
      {"digits only", {word(0, "12"), word(50, "34"), word(100, "56")}, std::nullopt,
       {"56", "34", "12"}},
      {"English phrase in Hebrew",
       {word(0, "ספר"), word(100, "hello"), word(200, "world"), word(300, "שלום")},
       std::nullopt, {"שלום", "hello", "world", "ספר"}},
      // The number at the phrase's edge keeps the row's order.
      {"phrase then number",
       {word(0, "hello"), word(100, "world"), word(200, "42"), word(300, "שלום")},
       std::nullopt, {"שלום", "42", "hello", "world"}},
      {"number inside the phrase",
       {word(0, "page"), word(100, "42"), word(200, "top"), word(300, "שלום")},
       std::nullopt, {"שלום", "page", "42", "top"}},
      {"Latin around a Hebrew word",
       {word(0, "hello"), word(100, "שלום"), word(200, "everyone")}, std::nullopt,
       {"hello", "שלום", "everyone"}},
      {"exactly three times as many Latin letters",
       {word(0, "abcdef"), word(100, "שלום"), word(200, "ghijkl")}, std::nullopt,
       {"abcdef", "שלום", "ghijkl"}},
      // Latin at both ends but not three times the Hebrew letters.
      {"not three times", {word(0, "hello"), word(100, "שלום"), word(200, "world")},
       std::nullopt, {"world", "שלום", "hello"}},
      {"balanced mix", {word(0, "ab"), word(100, "שלום"), word(200, "cd")}, std::nullopt,
       {"cd", "שלום", "ab"}},
      {"Hebrew at one end", {word(0, "hello"), word(100, "world"), word(200, "בית")},
       std::nullopt, {"בית", "hello", "world"}},
      {"Hebrew phrase in an English row",
       {word(0, "see"), word(100, "שלום"), word(200, "עולם"), word(300, "here")},
       Direction::leftToRight, {"see", "עולם", "שלום", "here"}},
      {"forced left to right",
       {word(0, "שלום"), word(100, "abc")}, Direction::leftToRight, {"שלום", "abc"}},
      {"same words decided", {word(0, "שלום"), word(100, "abc")}, std::nullopt,
       {"abc", "שלום"}},
      // Equal centres keep the given order (reversed for a right-to-left row).
      {"equal centres", {word(0, "א1"), word(0, "ב2"), word(0, "ג3")}, std::nullopt,
       {"ג3", "ב2", "א1"}},
      {"nothing", {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(ReadingOrder::orderWords(c.words, c.direction)), c.expected);
  }
}

// ---- Lines ------------------------------------------------------------------------------

TEST(ReadingOrderLines, OneLinePerRowWithText) {
  struct Case {
    const char* name;
    std::vector<std::vector<OCRWord>> rows;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no rows", {}, {}},
      {"two Hebrew rows",
       {{word(0, "בית"), word(50, "שלום")}, {word(0, "ספר")}},
       {"שלום בית", "ספר"}},
      // Blank words (spaces, tabs, no-break spaces) are dropped, so a row of
      // them gives no line and the others keep their order.
      {"blank row",
       {{word(0, "שלום")}, {word(0, " \t"), word(50, "\u00A0"), word(100, "")},
        {word(0, "ספר")}},
       {"שלום", "ספר"}},
      {"blank words between", {{word(0, "בית"), word(50, "  "), word(100, "שלום")}},
       {"שלום בית"}},
      {"outer spaces trimmed", {{word(0, "בית\t"), word(50, " שלום")}}, {"שלום בית"}},
      {"inner spaces kept", {{word(0, " בית"), word(50, "שלום ")}}, {"שלום   בית"}},
      {"marks restored", {{word(0, "עויד"), word(50, "שלום")}}, {"שלום עו\"ד"}},
      {"Hebrew row among English",
       {{word(0, "The"), word(50, "quick"), word(100, "brown")},
        {word(0, "fox"), word(50, "jumps")},
        {word(0, "שלום"), word(50, "abc")},
        {word(0, "over"), word(50, "the")}},
       {"The quick brown", "fox jumps", "שלום abc", "over the"}},
      {"the same row alone", {{word(0, "שלום"), word(50, "abc")}}, {"abc שלום"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadingOrder::lines(c.rows), c.expected);
  }
}

// ---- Abbreviation marks --------------------------------------------------------------------

TEST(ReadingOrderMarks, RestoresMarksReadAsYod) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      // Each form standing alone.
      {"עויד", "עו\"ד"},
      {"פרופי", "פרופ'"},
      {"וכוי", "וכו'"},
      {"וגוי", "וגו'"},
      {"בגיץ", "בג\"ץ"},
      {"דויח", "דו\"ח"},
      {"צהיל", "צה\"ל"},
      {"ארהיב", "ארה\"ב"},
      {"שלום עויד כהן", "שלום עו\"ד כהן"},
      {"(עויד)", "(עו\"ד)"},
      {"עויד, דויח", "עו\"ד, דו\"ח"},
      // Inside a longer Hebrew word, or after a Hebrew mark, nothing changes.
      {"העויד", "העויד"},
      {"עודיד", "עודיד"},
      {"עוידים", "עוידים"},
      {"\u05B0עויד", "\u05B0עויד"},
      // The page and section forms need white space and a digit after them.
      {"עמי 12", "עמ' 12"},
      {"מסי\t3", "מס'\t3"},
      {"סיק  4", "ס\"ק  4"},
      {"עמי", "עמי"},
      {"ראה עמי", "ראה עמי"},
      {"עמי x", "עמי x"},
      {"עמי12", "עמי12"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadingOrder::restoreAbbreviationMarks(c.line), c.expected);
  }
}

}  // namespace
}  // namespace ocr
