#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/qt/QtCoordinates.h"

using platform::Point;
using platform::Rect;
using namespace platform::linux_qt;

namespace {

TEST(QtCoordinatesTest, FlipsAgainstTheMainDisplay) {
  struct Case {
    std::string name;
    QRectF main;
    QRectF qt;
    Rect global;
  };
  const std::vector<Case> cases = {
      {"on the main display", {0, 0, 1440, 900}, {100, 100, 200, 50}, {100, 750, 200, 50}},
      {"a display above the main one", {0, 0, 1440, 900}, {200, -1080, 1920, 1080}, {200, 900, 1920, 1080}},
      {"a display below the main one", {0, 0, 1440, 900}, {0, 900, 1280, 800}, {0, -800, 1280, 800}},
      {"main display not at the desktop's corner", {1920, 180, 1440, 900}, {0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toGlobal(c.qt, c.main), c.global);
    EXPECT_EQ(toQt(c.global, c.main), c.qt);
  }
  EXPECT_EQ(toGlobal(QPointF(10, 0), QRectF(0, 0, 1440, 900)), (Point{10, 900}));
  EXPECT_EQ(toQt(Point{10, 900}, QRectF(0, 0, 1440, 900)), QPointF(10, 0));
}

}  // namespace
