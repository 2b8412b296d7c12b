#include <gtest/gtest.h>

#include "platform/linux/x11/RootPixels.h"

using platform::Point;
using platform::Rect;
using platform::linux_qt::RootPixels;

namespace {

// The main display at the root's corner, a second one of twice the density
// to its right (960 points wide in 1920 pixels).
const RootPixels twoDisplays({{1, 0, 0, 1280, 800, 1.0}, {2, 1280, 0, 1920, 1200, 2.0}});

TEST(RootPixels, EachDisplayDividesItsOwnPixels) {
  const struct {
    Point pixel;
    Point point;
  } cases[] = {
      {{100, 50}, {100, 50}},
      {{1280, 0}, {1280, 0}},       // the second display's corner stays where it is
      {{1480, 300}, {1380, 150}},   // 200 pixels in: 100 points
      {{3199, 1199}, {1279.5 + 960, 599.5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(twoDisplays.toPoint(c.pixel), c.point) << c.pixel.x;
    EXPECT_EQ(twoDisplays.toPixel(c.point), c.pixel) << c.point.x;
  }
  EXPECT_EQ(twoDisplays.toPoints(Rect{1480, 300, 200, 100}), (Rect{1380, 150, 100, 50}));
}

TEST(RootPixels, PointsCountFromTheMainDisplaysCorner) {
  // The main display is not at the root's corner: its corner is point (0, 0).
  const RootPixels offset({{1, 200, 100, 1280, 800, 1.0}, {2, 0, 0, 200, 900, 1.0}});
  EXPECT_EQ(offset.toPoint({200, 100}), (Point{0, 0}));
  EXPECT_EQ(offset.toPoint({50, 60}), (Point{-150, -40}));
  EXPECT_EQ(offset.toPixel({-150, -40}), (Point{50, 60}));
  // Without a layout, a pixel is a point.
  EXPECT_EQ(RootPixels({}).toPoint({7, 9}), (Point{7, 9}));
}

}  // namespace
