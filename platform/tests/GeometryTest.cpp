/*
 * Pins down the edge rules of rectangles: which border points count as inside, and what two
 * rectangles share when they overlap, touch or stay apart.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/Geometry.h"

using platform::Point;
using platform::Rect;

namespace {

TEST(GeometryTest, ContainsTakesTheLowEdgesAndLeavesTheHighOnes) {
  const Rect r{10, 20, 100, 50};
  struct Case {
    Point p;
    bool inside;
  };
  // The rectangle spans x 10 to 110 and y 20 to 70, so (10, 20) is inside while x = 110 or y = 70
  // is not.
  const std::vector<Case> cases = {
      {{10, 20}, true},    {{60, 45}, true},     {{109.999, 69.999}, true}, {{110, 45}, false},
      {{60, 70}, false},   {{9.999, 45}, false}, {{60, 19.999}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + ", " + std::to_string(c.p.y));
    EXPECT_EQ(r.contains(c.p), c.inside);
  }
  // A negative size covers the same area.
  EXPECT_TRUE((Rect{110, 70, -100, -50}).contains({10, 20}));
  EXPECT_FALSE((Rect{110, 70, -100, -50}).contains({110, 70}));
  // Nothing lies inside an empty rectangle, nor at an undefined point.
  EXPECT_FALSE((Rect{10, 20, 0, 50}).contains({10, 30}));
  // Comparisons with NaN are false, so a check phrased as "not outside" would wrongly accept this
  // point.
  EXPECT_FALSE(r.contains({std::numeric_limits<double>::quiet_NaN(), 30}));
}

TEST(GeometryTest, IntersectionIsTheSharedAreaOrNone) {
  const Rect a{0, 0, 100, 100};
  EXPECT_EQ(a.intersection({50, -20, 100, 60}), (Rect{50, 0, 50, 40}));
  EXPECT_EQ(a.intersection({-10, -10, 300, 300}), a);
  EXPECT_EQ(a.intersection({100, 10, 20, 20}), (Rect{100, 10, 0, 20}));  // touching
  EXPECT_EQ(a.intersection({101, 10, 20, 20}), std::nullopt);
  // The negative sizes span x 80 to 120 and y 40 to 80; cutting x at 100 leaves 20 by 40.
  EXPECT_EQ(a.intersection({120, 80, -40, -40}), (Rect{80, 40, 20, 40}));
}

}  // namespace
