// The block under a point and every line of a picture, read with real
// inference on the toy reading model.

#include "ocr/OCREngine.h"
#include "ocr/OCRMemory.h"
#include "ocr/ort/OrtRuntime.h"
#include "ocr/ort/OrtTensorMemory.h"
#include "ocr/tests/ToyReadingModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ocr {
namespace {

using namespace toy;

const Word kShalom{{kShin, kLamed, kVav, kFinalMem}};
const Word kLosh{{kLamed, kVav, kShin}};
const Word kVavVav{{kVav, kVav}};
const Word kSham{{kShin, kFinalMem}};
const Word kMem{{kFinalMem}};

// Lines of toy words set flush right, as a Hebrew page sets them.
struct Page {
  static constexpr int kRight = 560;
  static constexpr int kSpace = 30;

  OCRPicture picture = white(600, 400);
  std::vector<std::vector<OCRRect>> drawn;  // per line, in reading order
  std::vector<std::string> lines;           // each line's text in reading order

  // Draws the words, given in reading order, from the right edge leftwards.
  void line(int top, const std::vector<Word>& words) {
    const Glyphs glyphs;
    int right = kRight;
    std::vector<OCRRect> rects;
    std::string text;
    for (const Word& word : words) {
      const int count = static_cast<int>(word.letters.size());
      const int width = count * glyphs.barWidth + (count - 1) * glyphs.gap;
      rects.push_back(draw(picture, word, right - width, top, glyphs));
      right -= width + kSpace;
      text += (text.empty() ? "" : " ") + word.text();
    }
    drawn.push_back(std::move(rects));
    lines.push_back(std::move(text));
  }
};

// A paragraph of four lines (two full ones, a short last one, the start of
// the next paragraph close below it) and, further down, another paragraph.
Page paragraphs() {
  Page page;
  page.line(20, {kShalom, kLosh, kShalom});
  page.line(80, {kLosh, kShalom, kShalom});
  page.line(140, {kSham, kMem});
  page.line(200, {kLosh, kVavVav, kShalom});
  page.line(340, {kShalom, kLosh});
  return page;
}

// The detected box that holds `drawn`.
std::optional<OCRRect> detectedAround(const std::vector<OCRRect>& boxes, const OCRRect& drawn) {
  for (const OCRRect& box : boxes) {
    if (box.minX() <= drawn.minX() && box.minY() <= drawn.minY() && box.maxX() >= drawn.maxX() &&
        box.maxY() >= drawn.maxY()) {
      return box;
    }
  }
  return std::nullopt;
}

class OCREngineReadBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ort::setLibraryPath(HOVRA_ORT_LIBRARY);
    auto created = OCREngine::create(model(), OCRModelStore(kFolder));
    ASSERT_TRUE(created.has_value()) << description(created.error());
    engine = std::move(*created);
  }

  std::unique_ptr<OCREngine> engine;
};

TEST_F(OCREngineReadBlockTest, ReadsTheParagraphUnderThePoint) {
  const Page page = paragraphs();
  const OCRRect pointed = page.drawn[1][1];
  const auto block = engine->readBlock(page.picture, {pointed.midX(), pointed.midY()}, 2);
  ASSERT_TRUE(block.has_value()) << description(block.error());
  ASSERT_TRUE(block->has_value());

  // Full lines run on with a space; the short line ends its paragraph.
  EXPECT_EQ((*block)->text,
            page.lines[0] + " " + page.lines[1] + " " + page.lines[2] + "\n" + page.lines[3]);

  // The box is the union of the detected boxes of the first four lines.
  const auto boxes = engine->detect(page.picture, 2);
  ASSERT_TRUE(boxes.has_value());
  std::optional<OCRRect> expected;
  std::size_t wordCount = 0;
  for (std::size_t line = 0; line < 4; ++line) {
    for (const OCRRect& drawn : page.drawn[line]) {
      const auto box = detectedAround(*boxes, drawn);
      ASSERT_TRUE(box.has_value()) << drawn.x << "," << drawn.y;
      expected = expected ? unite(*expected, *box) : *box;
      ++wordCount;
    }
  }
  EXPECT_EQ((*block)->box, *expected);
  ASSERT_EQ((*block)->words.size(), wordCount);
  for (const OCRWord& word : (*block)->words) {
    EXPECT_GT(word.confidence, 0.9f);
    EXPECT_LT(word.box.maxY(), 260);
  }
}

TEST_F(OCREngineReadBlockTest, EveryReadGivesItsTensorMemoryBack) {
  const Page page = paragraphs();
  const OCRRect pointed = page.drawn[1][1];
  ort::TensorMemory& pool = ort::TensorMemory::shared();
  const std::size_t held = pool.bytesInUse();  // the networks' own weights

  const auto reads = {
      +[](OCREngine& engine, const Page& page, OCRPoint at) {
        return engine.readBlock(page.picture, at, 2).has_value();
      },
      +[](OCREngine& engine, const Page& page, OCRPoint) {
        return engine.readAll(page.picture, 2).has_value();
      },
  };
  for (const auto& read : reads) {
    pool.takePeakInUse();
    ASSERT_TRUE(read(*engine, page, {pointed.midX(), pointed.midY()}));
    // The networks ran on blocks of the pool, and no more than the allowance
    // between reads is left mapped.
    EXPECT_GT(pool.takePeakInUse(), held);
    EXPECT_EQ(pool.bytesInUse(), held);
    EXPECT_GT(pool.bytesKept(), 0u);
    EXPECT_LE(pool.bytesKept(), kKeptBetweenReads);
  }
}

TEST_F(OCREngineReadBlockTest, EachParagraphOnItsOwnAndNothingAwayFromText) {
  const Page page = paragraphs();
  const OCRRect pointed = page.drawn[4][0];
  const auto below = engine->readBlock(page.picture, {pointed.midX(), pointed.midY()}, 2);
  ASSERT_TRUE(below.has_value());
  ASSERT_TRUE(below->has_value());
  EXPECT_EQ((*below)->text, page.lines[4]);

  // The blank margin left of the text and the gap between the paragraphs.
  for (const OCRPoint point : {OCRPoint{60, 100}, OCRPoint{400, 290}}) {
    const auto nothing = engine->readBlock(page.picture, point, 2);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());
  }
  const auto blank = engine->readBlock(white(300, 200), {150, 100}, 2);
  ASSERT_TRUE(blank.has_value());
  EXPECT_FALSE(blank->has_value());
}

TEST_F(OCREngineReadBlockTest, ReadsEveryLineInOrder) {
  const Page page = paragraphs();
  for (double scale : {2.0, 1.0}) {
    SCOPED_TRACE(scale);
    const auto lines = engine->readAll(page.picture, scale);
    ASSERT_TRUE(lines.has_value()) << description(lines.error());
    EXPECT_EQ(*lines, page.lines);
  }
  const auto none = engine->readAll(white(300, 200), 2);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(OCREngineReadBlockTest, ErrorsOfThePictureComeBackUnchanged) {
  const OCRPicture empty;
  const auto block = engine->readBlock(empty, {0, 0}, 2);
  ASSERT_FALSE(block.has_value());
  EXPECT_EQ(block.error(), OCREngineFailure{OCREngineError::unreadablePicture});
  const auto lines = engine->readAll(empty, 2);
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error(), OCREngineFailure{OCREngineError::unreadablePicture});
}

}  // namespace
}  // namespace ocr
