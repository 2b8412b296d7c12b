// The parts of reading the block under a point that decide early: words cut
// by a picture's edge, the area looked at around the point, and the contrast
// test that finds a place without text.

#include "ocr/OCREngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace ocr {
namespace {

using ::testing::ElementsAreArray;

TEST(OCRWithoutCutWords, LeavesOutOnlyBoxesTouchingACutEdge) {
  // A 200 x 100 picture; one box against each edge or a little short of it
  // (less than a third of its height), one just clear of two edges.
  const OCRRect left{0, 40, 30, 12}, top{80, 3.5, 30, 12}, right{167, 40, 30, 12},
      bottom{80, 88.5, 30, 11.5}, clear{4, 4, 20, 12}, middle{80, 40, 30, 12};
  const std::vector<OCRRect> boxes{left, top, right, bottom, clear, middle};
  struct Case {
    OCREdges cut;
    std::vector<OCRRect> kept;
  };
  const Case cases[] = {
      {{}, boxes},
      {{.left = true}, {top, right, bottom, clear, middle}},
      {{.top = true}, {left, right, bottom, clear, middle}},
      {{.right = true}, {left, top, bottom, clear, middle}},
      {{.bottom = true}, {left, top, right, clear, middle}},
      {{true, true, true, true}, {clear, middle}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(OCREngine::withoutCutWords(boxes, c.cut, 200, 100), ElementsAreArray(c.kept))
        << c.cut.left << c.cut.top << c.cut.right << c.cut.bottom;
  }
}

TEST(OCRNearArea, IsAFixedSizeInPointsAroundThePointClippedToThePicture) {
  EXPECT_EQ(OCREngine::nearArea({500, 220}, 1, 1000, 440), (OCRRect{372, 172, 256, 96}));
  EXPECT_EQ(OCREngine::nearArea({1000, 440}, 2, 2000, 880), (OCRRect{744, 344, 512, 192}));
  EXPECT_EQ(OCREngine::nearArea({10, 5}, 1, 1000, 440), (OCRRect{0, 0, 138, 53}));
  EXPECT_EQ(OCREngine::nearArea({-500, 220}, 1, 1000, 440), (OCRRect{}));
}

// A picture of one ground with a few dark bars on it, each `stroke` wide.
OCRPicture withBars(std::uint8_t ground, std::uint8_t ink, int bars, int stroke) {
  OCRPicture picture = OCRPicture::filled(300, 120, ground);
  for (int b = 0; b < bars; ++b) {
    for (int y = 50; y < 62; ++y) {
      for (int x = 140 + 6 * b; x < 140 + 6 * b + stroke; ++x) {
        std::uint8_t* p = picture.pixel(x, y);
        p[0] = p[1] = p[2] = ink;
      }
    }
  }
  return picture;
}

TEST(OCRSharpContrast, FindsDrawnStrokesButNotFlatGroundsGradientsOrGrain) {
  const OCRRect all{0, 0, 300, 120};
  EXPECT_FALSE(OCREngine::hasSharpContrast(OCRPicture::filled(300, 120, 40), all)) << "flat";

  OCRPicture gradient = OCRPicture::filled(300, 120, 0);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 300; ++x) {
      std::uint8_t* p = gradient.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / 299);
      p[1] = static_cast<std::uint8_t>(y * 2);
      p[2] = 128;
    }
  }
  EXPECT_FALSE(OCREngine::hasSharpContrast(gradient, all)) << "gradient";

  OCRPicture grain = OCRPicture::filled(300, 120, 128);
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 4);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 300; ++x) {
      std::uint8_t* p = grain.pixel(x, y);
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(128 + noise(random));
    }
  }
  EXPECT_FALSE(OCREngine::hasSharpContrast(grain, all)) << "grain";

  // A short word of thin strokes, dark on light and light on dark, and grey
  // on a lighter grey as disabled text is drawn.
  EXPECT_TRUE(OCREngine::hasSharpContrast(withBars(255, 0, 3, 1), all));
  EXPECT_TRUE(OCREngine::hasSharpContrast(withBars(20, 230, 3, 1), all));
  EXPECT_TRUE(OCREngine::hasSharpContrast(withBars(224, 160, 3, 2), all));
  // Only the area is looked at.
  EXPECT_FALSE(OCREngine::hasSharpContrast(withBars(255, 0, 3, 1), OCRRect{0, 0, 100, 120}));
}

}  // namespace
}  // namespace ocr
