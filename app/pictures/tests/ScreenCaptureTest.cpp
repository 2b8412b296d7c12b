#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pictures/ScreenCapture.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"

using platform::Rect;
using platform::ScreenCaptureServiceError;
using platform::sim::SimScreenCapture;
using CallKind = SimScreenCapture::CallKind;
using ScreenCapture::CaptureError;

namespace {

// Every pixel of a display's picture names its own place, so a captured
// picture shows exactly which part of the display it came from.
std::uint32_t placeCode(int x, int y) {
  return 0xff000000u | static_cast<std::uint32_t>(x & 0xfff) << 12 | static_cast<std::uint32_t>(y & 0xfff);
}

platform::Bitmap placePicture(int width, int height) {
  platform::Bitmap picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, placeCode(x, y));
  }
  return picture;
}

std::uint32_t pixelAt(const QImage& image, int x, int y) { return static_cast<std::uint32_t>(image.pixel(x, y)); }

// Three displays in global points (origin at the bottom left of the main one):
//
//            +--------------------------+
//            | 2: above, scale 1        |  x 200..2120, y 900..1980
//   +--------+-------+                  |
//   | 1: main,       |---+--------------+
//   | scale 2        |gap| 3: right, scale 1.5   x 1500..2780, y 0..800
//   +----------------+   +-------------+
//   x 0..1440, y 0..900
class ScreenCaptureTest : public ::testing::Test {
 protected:
  static constexpr platform::ProcessID self = 4321;

  void SetUp() override {
    screens.setScreens({
        {1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 2.0},
        {2, Rect{200, 900, 1920, 1080}, Rect{200, 900, 1920, 1080}, 1.0},
        {3, Rect{1500, 0, 1280, 800}, Rect{1500, 0, 1280, 800}, 1.5},
    });
    // Most tests look only at sizes and requests; the pictures' contents
    // matter where a test installs pictures of its own (placePictures).
    service.addDisplay(1, platform::Bitmap(1, 1), 2.0);
    service.addDisplay(2, platform::Bitmap(1, 1), 1.0);
    service.addDisplay(3, platform::Bitmap(1, 1), 1.5);
    service.setApplications({77, self, 99});
  }

  void placePictures() {
    service.addDisplay(1, placePicture(2880, 1800), 2.0);
    service.addDisplay(2, placePicture(1920, 1080), 1.0);
  }

  std::expected<ScreenCapture::Shot, ScreenCapture::Failure> capture(Rect rect) {
    return ScreenCapture::capture(rect, system);
  }

  // The one picture request the service received.
  platform::CaptureRequest onlyRequest() const {
    std::vector<platform::CaptureRequest> requests;
    for (const auto& call : service.calls()) {
      if (call.request) requests.push_back(*call.request);
    }
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? platform::CaptureRequest{} : requests.front();
  }

  platform::sim::SimScreens screens;
  SimScreenCapture service;
  ScreenCapture::System system{service, screens, service, self};
};

TEST_F(ScreenCaptureTest, CapturesOnTheScreenUnderTheMidpointAtItsScale) {
  struct Case {
    std::string name;
    Rect asked;
    platform::DisplayID display;
    Rect shot;  // global points
    double scale;
    int pixelWidth;
    int pixelHeight;
    Rect source;  // local to the display, from its top-left corner
  };
  const std::vector<Case> cases = {
      {"whole rectangle on a screen of scale 2", {200, 200, 1000, 440}, 1, {200, 200, 1000, 440}, 2.0, 2000, 880,
       {200, 260, 1000, 440}},
      {"past the left edge: cut to the edge, narrower picture", {-300, 100, 1000, 440}, 1, {0, 100, 700, 440}, 2.0,
       1400, 880, {0, 360, 700, 440}},
      {"spans two screens, midpoint on the main one", {300, 500, 1000, 440}, 1, {300, 500, 1000, 400}, 2.0, 2000,
       800, {300, 0, 1000, 400}},
      {"spans two screens, midpoint on the one above: measured from its own top", {300, 700, 1000, 440}, 2,
       {300, 900, 1000, 240}, 1.0, 1000, 240, {100, 840, 1000, 240}},
      {"midpoint on the main screen's top edge belongs to the screen above", {200, 680, 1000, 440}, 2,
       {200, 900, 1000, 220}, 1.0, 1000, 220, {0, 860, 1000, 220}},
      {"pixel size cut toward zero", {1600, 100, 333, 101}, 3, {1600, 100, 333, 101}, 1.5, 499, 151,
       {100, 599, 333, 101}},
      {"negative size counts as the same area", {1200, 640, -1000, -440}, 1, {200, 200, 1000, 440}, 2.0, 2000, 880,
       {200, 260, 1000, 440}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearCalls();
    const auto shot = capture(c.asked);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->rect, c.shot);
    EXPECT_EQ(shot->scale, c.scale);
    EXPECT_EQ(shot->image.width(), c.pixelWidth);
    EXPECT_EQ(shot->image.height(), c.pixelHeight);

    const platform::CaptureRequest request = onlyRequest();
    EXPECT_EQ(request.display, c.display);
    EXPECT_EQ(request.sourceRect, c.source);
    EXPECT_EQ(request.pixelWidth, c.pixelWidth);
    EXPECT_EQ(request.pixelHeight, c.pixelHeight);
    EXPECT_FALSE(request.showsCursor);
  }
}

TEST_F(ScreenCaptureTest, PictureShowsTheSourceRectangleOfTheDisplay) {
  // 1000 x 440 points at (200, 200) on the main display: its top-left corner
  // lies 260 points below the display's top, so 520 pixels at scale 2.
  placePictures();
  const auto shot = capture({200, 200, 1000, 440});
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(pixelAt(shot->image, 0, 0), placeCode(400, 520));
  EXPECT_EQ(pixelAt(shot->image, 1999, 879), placeCode(2399, 1399));

  // The screen above the main one, measured from its own top.
  const auto above = capture({300, 700, 1000, 440});
  ASSERT_TRUE(above.has_value());
  EXPECT_EQ(pixelAt(above->image, 0, 0), placeCode(100, 840));
  EXPECT_EQ(pixelAt(above->image, 999, 239), placeCode(1099, 1079));
}

TEST_F(ScreenCaptureTest, LeavesOutOnlyThisApplicationsWindows) {
  ASSERT_TRUE(capture({200, 200, 100, 100}).has_value());
  EXPECT_EQ(onlyRequest().excludedApplications, std::vector<platform::ProcessID>{self});

  // With no window of ours on screen there is nothing to leave out.
  service.setApplications({77, 99});
  service.clearCalls();
  ASSERT_TRUE(capture({200, 200, 100, 100}).has_value());
  EXPECT_TRUE(onlyRequest().excludedApplications.empty());
}

TEST_F(ScreenCaptureTest, NoDisplayWhenNoCapturableScreenHoldsTheMidpoint) {
  struct Case {
    std::string name;
    Rect asked;
    std::vector<CallKind> calls;  // what was asked of the service
  };
  const std::vector<Case> cases = {
      {"midpoint in the gap between two screens", {1000, 100, 900, 200}, {CallKind::isGranted}},
      {"midpoint on the main screen's right edge, beside the gap", {940, 100, 1000, 440}, {CallKind::isGranted}},
      {"off every screen", {-5000, -5000, 100, 100}, {CallKind::isGranted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearCalls();
    const auto shot = capture(c.asked);
    ASSERT_FALSE(shot.has_value());
    EXPECT_EQ(shot.error(), ScreenCapture::Failure{CaptureError::noDisplay});
    EXPECT_EQ(service.callKinds(), c.calls);
  }
}

TEST_F(ScreenCaptureTest, NoDisplayWhenTheScreenHasNoNumberOrIsNotShareable) {
  // A screen without a display number: the service is not asked for content.
  auto layout = screens.screens();
  layout[0].displayID.reset();
  screens.setScreens(layout);
  auto shot = capture({200, 200, 1000, 440});
  ASSERT_FALSE(shot.has_value());
  EXPECT_EQ(shot.error(), ScreenCapture::Failure{CaptureError::noDisplay});
  EXPECT_EQ(service.callKinds(), (std::vector{CallKind::isGranted}));

  // The display under the midpoint is missing from the shareable content: no picture is taken.
  SetUp();
  service.removeDisplay(2);
  service.clearCalls();
  shot = capture({300, 1000, 100, 100});
  ASSERT_FALSE(shot.has_value());
  EXPECT_EQ(shot.error(), ScreenCapture::Failure{CaptureError::noDisplay});
  EXPECT_EQ(service.callKinds(), (std::vector{CallKind::isGranted, CallKind::shareableContent}));
}

TEST_F(ScreenCaptureTest, WithoutPermissionNothingElseIsAsked) {
  service.setGranted(false);
  const auto shot = capture({200, 200, 1000, 440});
  ASSERT_FALSE(shot.has_value());
  EXPECT_EQ(shot.error(), ScreenCapture::Failure{CaptureError::notPermitted});
  EXPECT_EQ(service.callKinds(), (std::vector{CallKind::isGranted}));
  EXPECT_EQ(screens.queryCount(), 0u);
}

TEST_F(ScreenCaptureTest, PassesTheServiceErrorsOnUnchanged) {
  service.failShareableContent(ScreenCaptureServiceError::unavailable);
  auto shot = capture({200, 200, 1000, 440});
  ASSERT_FALSE(shot.has_value());
  EXPECT_EQ(shot.error(), ScreenCapture::Failure{ScreenCaptureServiceError::unavailable});
  EXPECT_EQ(service.callKinds(), (std::vector{CallKind::isGranted, CallKind::shareableContent}));

  service.failShareableContent(std::nullopt);
  service.failCapture(ScreenCaptureServiceError::captureFailed);
  shot = capture({200, 200, 1000, 440});
  ASSERT_FALSE(shot.has_value());
  EXPECT_EQ(shot.error(), ScreenCapture::Failure{ScreenCaptureServiceError::captureFailed});
}

TEST_F(ScreenCaptureTest, OpenSettingsOpensThePermissionsPage) {
  ScreenCapture::openSettings(system);
  EXPECT_EQ(service.callKinds(), (std::vector{CallKind::openSettingsPage}));
}

}  // namespace
