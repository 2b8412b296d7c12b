// Work shared out over threads: every piece done once, the same results as
// on one thread.

#include "ocr/OCREngine.h"
#include "ocr/OCREngineDetail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

namespace ocr {
namespace {

TEST(OCRAtOnce, EveryIndexOnceOnAnyNumberOfThreads) {
  for (const int threads : {0, 1, 2, 4, 16}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
      std::vector<std::atomic<int>> done(count);
      detail::forEachAtOnce(count, threads, [&](std::size_t i) {
        ++done[i];
        return true;
      });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(done[i], 1) << "threads " << threads << ", count " << count << ", index " << i;
      }
    }
  }
}

TEST(OCRAtOnce, AFailedPieceStopsTheRestButNotThoseBeforeIt) {
  // On one thread exactly the pieces up to the failed one run.
  std::vector<std::size_t> order;
  detail::forEachAtOnce(50, 1, [&](std::size_t i) {
    order.push_back(i);
    return i != 10;
  });
  ASSERT_EQ(order.size(), 11u);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);

  // On several, every piece before the failed one still runs, none twice,
  // and far from all of the rest.
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> done(10000);
    detail::forEachAtOnce(done.size(), 4, [&](std::size_t i) {
      ++done[i];
      return i != 10;
    });
    std::size_t total = 0;
    for (std::size_t i = 0; i < done.size(); ++i) {
      EXPECT_LE(done[i], 1);
      if (i <= 10) {
        EXPECT_EQ(done[i], 1) << i;
      }
      total += static_cast<std::size_t>(done[i].load());
    }
    EXPECT_LT(total, done.size());
  }
}

TEST(OCRAtOnce, DetectorInputInBandsIsTheSameAsInOne) {
  // Noise scaled up, down and kept at size, tall enough for several bands.
  OCRPicture picture = OCRPicture::filled(301, 517, 0);
  std::mt19937 random(45);
  for (auto& byte : picture.pixels) byte = static_cast<std::uint8_t>(random());
  for (const double scale : {1.0, 2.0, 0.7}) {
    const auto layout = detail::detectorLayout(picture, scale);
    ASSERT_TRUE(layout.has_value());
    std::vector<float> one(layout->valueCount(), -7.0f);
    detail::writeDetectorInput(picture, *layout, one.data(), 1);
    for (const int threads : {2, 3, 4, 64}) {
      std::vector<float> bands(layout->valueCount(), -7.0f);
      detail::writeDetectorInput(picture, *layout, bands.data(), threads);
      EXPECT_EQ(bands, one) << "scale " << scale << ", threads " << threads;
    }
  }
}

}  // namespace
}  // namespace ocr
