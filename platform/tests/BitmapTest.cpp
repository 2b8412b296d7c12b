#include <gtest/gtest.h>

#include "platform/Bitmap.h"

using platform::Bitmap;

namespace {

// Each pixel holds its own column and row.
Bitmap numbered(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.setPixel(x, y, static_cast<std::uint32_t>(x << 8 | y));
  }
  return b;
}

TEST(BitmapTest, CroppedKeepsThePartInsideThePicture) {
  const Bitmap b = numbered(10, 8);
  const Bitmap inside = b.cropped(2, 3, 4, 2);
  ASSERT_EQ(inside.width, 4);
  ASSERT_EQ(inside.height, 2);
  EXPECT_EQ(inside.pixel(0, 0), b.pixel(2, 3));
  EXPECT_EQ(inside.pixel(3, 1), b.pixel(5, 4));

  const Bitmap overEdges = b.cropped(-3, 6, 5, 10);
  ASSERT_EQ(overEdges.width, 2);
  ASSERT_EQ(overEdges.height, 2);
  EXPECT_EQ(overEdges.pixel(1, 1), b.pixel(1, 7));

  EXPECT_TRUE(b.cropped(12, 0, 4, 4).isEmpty());
  EXPECT_TRUE(b.cropped(2, 2, -4, 4).isEmpty());
}

TEST(BitmapTest, ScaledToTakesThePixelUnderEachCentre) {
  const Bitmap b = numbered(4, 2);
  const Bitmap doubled = b.scaledTo(8, 4);
  EXPECT_EQ(doubled.pixel(0, 0), b.pixel(0, 0));
  EXPECT_EQ(doubled.pixel(1, 1), b.pixel(0, 0));
  EXPECT_EQ(doubled.pixel(2, 2), b.pixel(1, 1));
  EXPECT_EQ(doubled.pixel(7, 3), b.pixel(3, 1));

  const Bitmap halved = b.scaledTo(2, 1);
  EXPECT_EQ(halved.pixel(0, 0), b.pixel(1, 1));
  EXPECT_EQ(halved.pixel(1, 0), b.pixel(3, 1));

  EXPECT_EQ(b.scaledTo(4, 2), b);
  EXPECT_TRUE(b.scaledTo(0, 5).isEmpty());
  // Nothing to stretch: the size asked, in black.
  EXPECT_EQ(Bitmap().scaledTo(2, 2), Bitmap(2, 2));
}

}  // namespace
