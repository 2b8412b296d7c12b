/*
 * Checks X11ScreenCaptureService by putting windows of known colours on a private Xvfb server,
 * capturing parts of it and comparing pixels. A test calls start() for the server and client,
 * makes its windows, then captures with service() and request(). Source areas are in points from
 * the top left of the chosen display, while picture sizes are in pixels. The remaining tests cover
 * the list of displays and applications and the typed errors.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using platform::Bitmap;
using platform::CaptureRequest;
using platform::ScreenCaptureServiceError;
using platform::linux_qt::X11ScreenCaptureService;
using xvfb_testing::XClient;
using xvfb_testing::XvfbServer;

namespace {

// Opaque ARGB, as Bitmap::pixel() gives it. The windows are made with the same colours as
// 0xRRGGBB, without the alpha byte.
constexpr std::uint32_t black = 0xff000000;
constexpr std::uint32_t red = 0xffff0000;
constexpr std::uint32_t green = 0xff00ff00;
constexpr std::uint32_t blue = 0xff0000ff;
// Only a number that windows announce as their process; no process with this id has to exist.
constexpr std::uint32_t otherProcess = 4242;

// Whether every pixel of (x, y, w, h) in the picture has one colour.
::testing::AssertionResult filled(const Bitmap& picture, int x, int y, int w, int h, std::uint32_t argb) {
  // Stops at the first pixel that differs, row by row, so the message names the topmost one. An
  // area with no width or height passes without reading anything.
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) {
      if (picture.pixel(col, row) != argb) {
        return ::testing::AssertionFailure() << "pixel (" << col << ", " << row << ") is 0x" << std::hex
                                             << picture.pixel(col, row) << ", not 0x" << argb;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A 320 x 240 server of the given depth with a client to make windows.
class X11CaptureTest : public ::testing::Test {
 protected:
  // GTEST_SKIP and ASSERT_TRUE return from this function only, so a test has to look at
  // IsSkipped() and HasFatalFailure() after calling it, or it would go on with null pointers. It
  // may be called again in one test: the new server is up before the old one is stopped, and the
  // old client is replaced after that.
  void start(int depth = 24) {
    const auto program = xvfb_testing::findXvfb();
    if (!program) GTEST_SKIP() << "Xvfb is not installed";
    server = std::make_unique<XvfbServer>(*program, 320, 240, depth);
    ASSERT_TRUE(server->running()) << server->error();
    client = std::make_unique<XClient>(server->display());
    ASSERT_TRUE(client->connected());
  }

  // A service that sees the whole root as display 1 at scale 1, unless told otherwise.
  std::unique_ptr<X11ScreenCaptureService> service(
      std::vector<X11ScreenCaptureService::Display> layout = {{1, 0, 0, 320, 240, 1.0}}) {
    // The layout is copied into the callback, because the service outlives this call and its
    // parameter.
    return std::make_unique<X11ScreenCaptureService>([layout] { return layout; }, server->display(),
                                                     platform::Duration::zero());
  }

  // The pixel size is independent of the source area, so a test can ask for a density other than
  // the display's. With no `excluded` given, no application is left out.
  static CaptureRequest request(platform::DisplayID display, platform::Rect source, int w, int h,
                                std::vector<platform::ProcessID> excluded = {}) {
    CaptureRequest r;
    r.display = display;
    r.sourceRect = source;
    r.pixelWidth = w;
    r.pixelHeight = h;
    r.excludedApplications = std::move(excluded);
    return r;
  }

  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<XClient> client;
};

TEST_F(X11CaptureTest, PicturesShowWindowsWhereTheyAreAtEveryDepth) {
  // The colours have only channels of 0 or 0xff, so they come back exactly even at depth 16, where
  // a channel has fewer than 8 bits.
  for (const int depth : {24, 16}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    start(depth);
    if (IsSkipped() || HasFatalFailure()) return;
    client->window(40, 30, 100, 60, 0xff0000, otherProcess);
    client->window(200, 100, 50, 50, 0x0000ff, std::nullopt);

    // The area starts at (30, 20), so the red window at (40, 30) lands at (10, 10) and the blue
    // one at (200, 100) lands at (170, 80). Red ends before column 10 + 100 = 110 and row 10 + 60
    // = 70, which the edge checks rely on.
    const auto picture = service()->capture(request(1, {30, 20, 230, 140}, 230, 140));
    ASSERT_TRUE(picture.has_value()) << platform::message(picture.error());
    ASSERT_EQ(picture->width, 230);
    ASSERT_EQ(picture->height, 140);
    EXPECT_TRUE(filled(*picture, 10, 10, 100, 60, red));
    EXPECT_TRUE(filled(*picture, 170, 80, 50, 50, blue));
    // Just outside each edge of the red window: the black root.
    EXPECT_TRUE(filled(*picture, 9, 10, 1, 60, black));
    EXPECT_TRUE(filled(*picture, 110, 10, 1, 60, black));
    EXPECT_TRUE(filled(*picture, 10, 9, 100, 1, black));
    EXPECT_TRUE(filled(*picture, 10, 70, 100, 1, black));
  }
}

TEST_F(X11CaptureTest, EachDisplayIsItsPartOfTheRootAtItsScale) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  // Display 1 is the left half at 2 pixels per point, display 2 the right half at 1.
  auto capture = service({{1, 0, 0, 160, 240, 2.0}, {2, 160, 0, 160, 240, 1.0}});
  client->window(40, 60, 40, 20, 0xff0000, std::nullopt);
  client->window(180, 40, 20, 20, 0x00ff00, std::nullopt);

  // Source areas count from the display's own corner: root x 180 is 180 - 160 = 20 on display 2.
  auto picture = capture->capture(request(2, {20, 40, 20, 20}, 20, 20));
  ASSERT_TRUE(picture.has_value());
  EXPECT_TRUE(filled(*picture, 0, 0, 20, 20, green));

  // 20 x 10 points at scale 2 are the 40 x 20 pixels of the red window.
  picture = capture->capture(request(1, {20, 30, 20, 10}, 40, 20));
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width, 40);
  EXPECT_TRUE(filled(*picture, 0, 0, 40, 20, red));
  // One point more on either side: 22 points are 44 pixels, starting at root x 19 * 2 = 38, so two
  // black columns come before the red at 40.
  picture = capture->capture(request(1, {19, 30, 22, 10}, 44, 20));
  ASSERT_TRUE(picture.has_value());
  EXPECT_TRUE(filled(*picture, 0, 0, 2, 20, black));
  EXPECT_TRUE(filled(*picture, 2, 0, 40, 20, red));

  // At another density the same area comes stretched to the size asked.
  picture = capture->capture(request(1, {20, 30, 20, 10}, 20, 10));
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width, 20);
  ASSERT_EQ(picture->height, 10);
  EXPECT_TRUE(filled(*picture, 0, 0, 20, 10, red));
}

TEST_F(X11CaptureTest, WindowsOfExcludedApplicationsAreLeftOutAndComeBack) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  const auto self = static_cast<std::uint32_t>(platform::currentProcessID());
  client->window(40, 30, 100, 60, 0x00ff00, otherProcess);
  // Ours: a plain window, and one inside a frame that names no process, as a
  // window manager would wrap it, both over the green one.
  const xcb_window_t plain = client->window(50, 40, 30, 20, 0xff0000, self);
  const xcb_window_t frame = client->window(90, 40, 40, 40, 0x0000ff, std::nullopt);
  // Placed relative to the frame, so its root position is (95, 45), leaving a blue border 5 pixels
  // wide around it.
  client->window(5, 5, 30, 30, 0xff0000, self, frame);
  // One with an outline of its own, which must survive the picture.
  const xcb_window_t shaped = client->window(60, 70, 20, 20, 0xff0000, self);
  client->shape(shaped, 0, 0, 10, 10);

  auto capture = service();
  // The whole area must be green, so the frame has to vanish too, although only the window inside
  // it names the excluded process.
  const auto without = capture->capture(request(1, {40, 30, 100, 60}, 100, 60, {platform::currentProcessID()}));
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(filled(*without, 0, 0, 100, 60, green));

  // The same service without the exclusion. Relative to (40, 30), the plain window is at (10, 10),
  // the frame at (50, 10) with its inner window at (55, 15), and the shaped one at (20, 40). Only
  // 10 x 10 of the shaped window shows, so green begins again at x 30.
  const auto with = capture->capture(request(1, {40, 30, 100, 60}, 100, 60));
  ASSERT_TRUE(with.has_value());
  EXPECT_TRUE(filled(*with, 10, 10, 30, 20, red));
  EXPECT_TRUE(filled(*with, 55, 15, 30, 30, red));
  EXPECT_TRUE(filled(*with, 50, 10, 5, 5, blue));
  EXPECT_TRUE(filled(*with, 20, 40, 10, 10, red));
  EXPECT_TRUE(filled(*with, 30, 40, 10, 10, green));

  // Leaving windows out must not change them for good: the plain window still has no shape, and
  // the shaped one keeps its single 10 x 10 rectangle.
  EXPECT_FALSE(client->outline(plain).has_value());
  const auto outline = client->outline(shaped);
  ASSERT_TRUE(outline.has_value());
  ASSERT_EQ(outline->size(), 1u);
  EXPECT_EQ((*outline)[0].width, 10);
  EXPECT_EQ((*outline)[0].height, 10);
}

TEST_F(X11CaptureTest, PointerIsNotDrawn) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  client->window(40, 30, 100, 60, 0xff0000, std::nullopt);
  // This is pixel (50, 30) of the picture, the middle of the red window, where a drawn cursor
  // would break the single colour.
  client->warpPointer(90, 60);
  const auto picture = service()->capture(request(1, {40, 30, 100, 60}, 100, 60));
  ASSERT_TRUE(picture.has_value());
  EXPECT_TRUE(filled(*picture, 0, 0, 100, 60, red));
}

TEST_F(X11CaptureTest, ShareableContentHasTheDisplaysAndTheApplicationsOnScreen) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  const auto self = static_cast<std::uint32_t>(platform::currentProcessID());
  client->window(0, 0, 10, 10, 0xffffff, otherProcess);
  const xcb_window_t frame = client->window(20, 0, 10, 10, 0xffffff, std::nullopt);
  client->window(0, 0, 5, 5, 0xffffff, self, frame);
  // Never mapped, so process 777 must be missing from the applications.
  client->window(40, 0, 10, 10, 0xffffff, 777, XCB_WINDOW_NONE, /*mapped=*/false);

  // Ids 7 and 8 differ from the positions in the layout, so the test tells a passed-on id from an
  // index. The comparisons below are of whole vectors, so order and duplicates count: the process
  // inside the frame appears once, after the other one.
  const auto content = service({{7, 0, 0, 160, 240, 1.0}, {8, 160, 0, 160, 240, 1.0}})->shareableContent();
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->displays, (std::vector<platform::DisplayID>{7, 8}));
  EXPECT_EQ(content->applications, (std::vector<platform::ProcessID>{static_cast<platform::ProcessID>(otherProcess),
                                                                     platform::currentProcessID()}));
}

TEST_F(X11CaptureTest, FailuresAreTyped) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  auto capture = service();
  // The layout has only display 1, so 9 is not found.
  EXPECT_EQ(capture->capture(request(9, {0, 0, 10, 10}, 10, 10)).error(), ScreenCaptureServiceError::displayGone);
  EXPECT_EQ(capture->capture(request(1, {0, 0, 0, 10}, 0, 10)).error(), ScreenCaptureServiceError::emptyArea);

  // A server that is not there.
  const std::string missing = ":" + std::to_string(60000 + ::getpid() % 5000);
  // Construction succeeds without a server, and the error comes from each call. The layout is
  // empty as well, so the capture also shows that `unavailable` wins over `displayGone`.
  X11ScreenCaptureService nowhere([] { return std::vector<X11ScreenCaptureService::Display>{}; }, missing);
  EXPECT_EQ(nowhere.shareableContent().error(), ScreenCaptureServiceError::unavailable);
  EXPECT_EQ(nowhere.capture(request(1, {0, 0, 10, 10}, 10, 10)).error(), ScreenCaptureServiceError::unavailable);
}

}  // namespace
