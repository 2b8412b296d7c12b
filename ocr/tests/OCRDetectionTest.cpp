#include "ocr/OCREngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ocr {
namespace {

using ::testing::ElementsAre;

TEST(OCRDetectionScale, FollowsTheCallersPixelsPerPoint) {
  struct Case {
    double callerScale;
    std::optional<double> override;
    double expected;
  };
  const Case cases[] = {
      {2, {}, 1},
      {1, {}, 2},
      {0.5, {}, 2},
      {0.25, {}, 2},
      {0.6, {}, 2},  // 2 / 0.6 is above 2
      {1.6, {}, 1.25},
      {4, {}, 1},
      {2, 3.0, 3},  // an override is taken as it is, beyond the usual limits
      {std::numeric_limits<double>::quiet_NaN(), {}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(OCREngine::detectionScale(c.callerScale, c.override), c.expected)
        << "caller scale " << c.callerScale;
  }
}

TEST(OCRPrepareImage, SizesFollowTheScaleAndTheLongestSideCap) {
  struct Case {
    int width, height;
    double scale;
    int drawnWidth, drawnHeight, tensorWidth, tensorHeight;
    double factor;
  };
  const Case cases[] = {
      {2000, 880, 1, 1280, 563, 1280, 576, 0.64},
      {1000, 440, 2, 1280, 563, 1280, 576, 1.28},
      {300, 100, 2, 600, 200, 608, 224, 2},
      {640, 100, 2, 1280, 200, 1280, 224, 2},  // exactly 1280 is not capped
      {1, 1, 1, 1, 1, 32, 32, 1},
      {1000, 1, 1, 1000, 1, 1024, 32, 1},
  };
  for (const auto& c : cases) {
    auto prepared = OCREngine::prepareImage(OCRPicture::filled(c.width, c.height, 255), c.scale);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->drawnWidth, c.drawnWidth) << c.width << "x" << c.height;
    EXPECT_EQ(prepared->drawnHeight, c.drawnHeight) << c.width << "x" << c.height;
    EXPECT_EQ(prepared->width, c.tensorWidth) << c.width << "x" << c.height;
    EXPECT_EQ(prepared->height, c.tensorHeight) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(prepared->factor, c.factor) << c.width << "x" << c.height;
    EXPECT_EQ(prepared->values.size(), 3u * c.tensorWidth * c.tensorHeight);
  }
}

TEST(OCRPrepareImage, OneColourPictureGivesNormalisedPlanesAndBlackMargins) {
  auto picture = OCRPicture::filled(40, 20, 0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      std::uint8_t* p = picture.pixel(x, y);
      p[0] = 200;
      p[1] = 100;
      p[2] = 50;
      p[3] = 7;  // ignored
    }
  }
  auto prepared = OCREngine::prepareImage(picture, 1);
  ASSERT_TRUE(prepared.has_value());
  ASSERT_EQ(prepared->width, 64);
  ASSERT_EQ(prepared->height, 32);

  const float scale[3] = {0.017124753f, 0.017507002f, 0.017429193f};
  const float offset[3] = {0.485f / 0.229f, 0.456f / 0.224f, 0.406f / 0.225f};
  const float bytes[3] = {200, 100, 50};
  const auto at = [&](int plane, int x, int y) {
    return prepared->values[static_cast<std::size_t>(plane) * 64 * 32 +
                            static_cast<std::size_t>(y) * 64 + x];
  };
  for (int plane = 0; plane < 3; ++plane) {
    const float inside = bytes[plane] * scale[plane] - offset[plane];
    EXPECT_FLOAT_EQ(at(plane, 0, 0), inside);
    EXPECT_FLOAT_EQ(at(plane, 39, 19), inside);
    const float mean[3] = {0.485f, 0.456f, 0.406f};
    const float deviation[3] = {0.229f, 0.224f, 0.225f};
    EXPECT_NEAR(inside, (bytes[plane] / 255 - mean[plane]) / deviation[plane], 1e-5);
    // Margins are black, not zero.
    EXPECT_FLOAT_EQ(at(plane, 40, 0), -offset[plane]);
    EXPECT_FLOAT_EQ(at(plane, 0, 20), -offset[plane]);
    EXPECT_FLOAT_EQ(at(plane, 63, 31), -offset[plane]);
  }
}

TEST(OCRPrepareImage, PictureWithoutPixelsIsUnreadable) {
  EXPECT_EQ(OCREngine::prepareImage(OCRPicture{}, 1).error(), OCREngineError::unreadablePicture);
  EXPECT_EQ(OCREngine::prepareImage(OCRPicture::filled(0, 10, 0), 1).error(),
            OCREngineError::unreadablePicture);
  // A buffer shorter than the size it claims.
  auto shortBuffer = OCRPicture::filled(10, 10, 0);
  shortBuffer.pixels.resize(100);
  EXPECT_EQ(OCREngine::prepareImage(shortBuffer, 1).error(), OCREngineError::unreadablePicture);
}

// A map of `columns` x `rows` with the given text pixels set to `value`.
std::vector<float> mapWith(int columns, int rows, std::initializer_list<std::pair<int, int>> pixels,
                           float value = 1) {
  std::vector<float> map(static_cast<std::size_t>(columns) * rows, 0);
  for (auto [x, y] : pixels) map[static_cast<std::size_t>(y) * columns + x] = value;
  return map;
}

TEST(OCRTextRegions, ThresholdIsStrict) {
  const auto map = mapWith(4, 1, {{0, 0}, {1, 0}, {2, 0}}, 0.4f);
  EXPECT_TRUE(OCREngine::textRegions(map, 4, 4, 1, 0.4f).empty());
  EXPECT_EQ(OCREngine::textRegions(map, 4, 4, 1, 0.39f).size(), 1u);
}

TEST(OCRTextRegions, DiagonalNeighboursJoinAndTinyRegionsDrop) {
  // A diagonal of three pixels is one region; two pixels alone are dropped.
  const auto map = mapWith(8, 4, {{0, 0}, {1, 1}, {2, 2}, {6, 0}, {7, 0}});
  EXPECT_THAT(OCREngine::textRegions(map, 8, 8, 4, 0.5f), ElementsAre(OCRRegion{3, 0, 2, 0, 2}));
}

TEST(OCRTextRegions, RegionsComeInRasterOrderOfTheirFirstPixel) {
  // The second region starts higher up but further right: found first.
  const auto map = mapWith(10, 5, {{1, 2}, {1, 3}, {1, 4}, {6, 0}, {6, 1}, {7, 1}, {8, 1}});
  EXPECT_THAT(OCREngine::textRegions(map, 10, 10, 5, 0.5f),
              ElementsAre(OCRRegion{4, 6, 8, 0, 1}, OCRRegion{3, 1, 1, 2, 4}));
}

TEST(OCRTextRegions, OnlyTheCoveredPartOfTheMapIsRead) {
  // Text right of column 3 and below row 1 is outside the drawn picture.
  const auto map = mapWith(6, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 2}, {1, 2}, {2, 2}});
  EXPECT_THAT(OCREngine::textRegions(map, 6, 4, 2, 0.5f), ElementsAre(OCRRegion{4, 0, 3, 0, 0}));
  EXPECT_TRUE(OCREngine::textRegions(map, 6, 0, 2, 0.5f).empty());
}

TEST(OCRWordBox, GrownRectangleMustBeSixPixelsEachWay) {
  // 10 x 3 pixels: d = 1.3 n / 26, so 29 pixels grow the height to 5.9 and
  // 30 pixels to 6.
  EXPECT_EQ(OCREngine::wordBox(OCRRegion{29, 10, 19, 10, 12}, 1.3f, 1, 100, 100), std::nullopt);
  auto kept = OCREngine::wordBox(OCRRegion{30, 10, 19, 10, 12}, 1.3f, 1, 100, 100);
  ASSERT_TRUE(kept.has_value());
  // (8.5, 8.5, 13, 6) grown outwards to whole pixels.
  EXPECT_EQ(*kept, (OCRRect{8, 8, 14, 7}));
}

TEST(OCRWordBox, TakenBackToPicturePixelsAndClipped) {
  // 20 x 10 pixels full: d = 1.3 * 200 / 60 = 4.333...
  const OCRRegion region{200, 40, 59, 20, 29};
  // At factor 2 the grown (35.67, 15.67, 28.67, 18.67) halves to
  // (17.83, 7.83, 14.33, 9.33), then grows to whole pixels.
  EXPECT_EQ(OCREngine::wordBox(region, 1.3f, 2, 100, 100), (OCRRect{17, 7, 16, 11}));
  // Clipped to a picture 20 wide.
  EXPECT_EQ(OCREngine::wordBox(region, 1.3f, 2, 20, 100), (OCRRect{17, 7, 3, 11}));
  // Clipped below 2 pixels wide: dropped.
  EXPECT_EQ(OCREngine::wordBox(region, 1.3f, 2, 18, 100), std::nullopt);
}

TEST(OCRMergeBoxes, JoinsFragmentsOfOneLineThatNearlyTouch) {
  struct Case {
    const char* name;
    std::vector<OCRRect> boxes;
    std::vector<OCRRect> expected;
  };
  const Case cases[] = {
      {"1 pixel apart, within 0.08 of 20", {{30, 0, 10, 20}, {0, 0, 29, 20}}, {{0, 0, 40, 20}}},
      {"2 pixels apart", {{0, 0, 10, 20}, {12, 0, 10, 20}}, {{0, 0, 10, 20}, {12, 0, 10, 20}}},
      {"overlapping across", {{0, 0, 10, 20}, {5, 2, 10, 20}}, {{0, 0, 15, 22}}},
      {"vertical overlap 12 of 20 is enough", {{0, 0, 10, 20}, {10, 8, 10, 20}}, {{0, 0, 20, 28}}},
      {"vertical overlap 11 of 20 is not",
       {{0, 0, 10, 20}, {10, 9, 10, 20}},
       {{0, 0, 10, 20}, {10, 9, 10, 20}}},
      // The union of the first two reaches the third.
      {"chain", {{0, 0, 10, 20}, {10, 0, 10, 20}, {20, 0, 10, 20}}, {{0, 0, 30, 20}}},
      // Emitted in order of left edges.
      {"order", {{50, 0, 5, 5}, {0, 40, 5, 5}, {20, 80, 5, 5}},
       {{0, 40, 5, 5}, {20, 80, 5, 5}, {50, 0, 5, 5}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OCREngine::mergeBoxes(c.boxes), c.expected) << c.name;
  }
}

TEST(OCRMergeBoxes, AfterAMergeTheScanStartsAgainFromTheFirstRemaining) {
  // Sorted A, X, Y. X is too low for A alone and is passed over; A joins the
  // tall Y, and the union then takes X.
  const std::vector<OCRRect> boxes{{0, 0, 10, 20}, {5, 15, 10, 20}, {9, 0, 10, 40}};
  EXPECT_THAT(OCREngine::mergeBoxes(boxes), ElementsAre(OCRRect{0, 0, 19, 40}));
}

}  // namespace
}  // namespace ocr
