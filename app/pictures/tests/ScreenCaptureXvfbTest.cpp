#include <gtest/gtest.h>

#include <memory>

#include "app/pictures/ScreenCapture.h"
#include "platform/Process.h"
#include "platform/linux/x11/LinuxScreenCapturePermission.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/sim/SimScreens.h"

using platform::Rect;
using platform::linux_qt::X11ScreenCaptureService;

namespace {

// Whether every pixel of (x, y, w, h) has one colour.
::testing::AssertionResult filled(const QImage& image, int x, int y, int w, int h, QRgb colour) {
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) {
      if (image.pixel(col, row) != colour) {
        return ::testing::AssertionFailure() << "pixel (" << col << ", " << row << ") is 0x" << std::hex
                                             << image.pixel(col, row) << ", not 0x" << colour;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The capture on a real X server: one 320 x 240 display, which is the main one.
TEST(ScreenCaptureXvfbTest, CapturesAWindowOfKnownColourWithoutOurOwn) {
  const auto program = xvfb_testing::findXvfb();
  if (!program) GTEST_SKIP() << "Xvfb is not installed";
  xvfb_testing::XvfbServer server(*program, 320, 240, 24);
  ASSERT_TRUE(server.running()) << server.error();
  xvfb_testing::XClient client(server.display());
  ASSERT_TRUE(client.connected());

  // X places windows from the top-left corner: the green one covers y 30..90
  // from the top, which is 150..210 from the bottom.
  client.window(40, 30, 100, 60, 0x00ff00, 4242);
  // One of ours on top of it, as the plate would be.
  client.window(60, 40, 30, 20, 0xff0000, static_cast<std::uint32_t>(platform::currentProcessID()));

  platform::sim::SimScreens screens({{1, Rect{0, 0, 320, 240}, Rect{0, 0, 320, 240}, 1.0}});
  X11ScreenCaptureService service([] { return std::vector<X11ScreenCaptureService::Display>{{1, 0, 0, 320, 240, 1.0}}; },
                                  server.display(), platform::Duration::zero());
  platform::linux_qt::LinuxScreenCapturePermission permission;
  const ScreenCapture::System system{permission, screens, service, platform::currentProcessID()};

  const auto shot = ScreenCapture::capture({40, 150, 100, 60}, system);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->rect, (Rect{40, 150, 100, 60}));
  EXPECT_EQ(shot->scale, 1.0);
  ASSERT_EQ(shot->image.size(), QSize(100, 60));
  EXPECT_TRUE(filled(shot->image, 0, 0, 100, 60, qRgb(0, 255, 0)));

  // Reaching past the display's left edge: cut to it.
  const auto cut = ScreenCapture::capture({-20, 150, 100, 60}, system);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->rect, (Rect{0, 150, 80, 60}));
  ASSERT_EQ(cut->image.size(), QSize(80, 60));
  EXPECT_TRUE(filled(cut->image, 0, 0, 40, 60, qRgb(0, 0, 0)));
  EXPECT_TRUE(filled(cut->image, 40, 0, 40, 60, qRgb(0, 255, 0)));
}

}  // namespace
