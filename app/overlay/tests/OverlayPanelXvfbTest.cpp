#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/overlay/DesktopOverlay.h"
#include "app/overlay/OverlayModel.h"
#include "app/overlay/tests/GuiTestSupport.h"
#include "core/fonts/QtColor.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/Clock.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/testing/X11Mouse.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/linux/tests/x11/QtEventLoop.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using platform::Rect;
using xvfb_testing::X11Mouse;
using Content = OverlayController::Content;
using Anchor = OverlayController::Anchor;

namespace {

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr std::uint32_t grey = 0x808080;

using QtOnXvfb = xvfb_testing::QtOnXvfb<QApplication>;
using qt_testing::processEventsFor;
using qt_testing::processEventsUntil;

// The whole test screen as a PNG under build/renders, to look at.
void saveScreen(const X11Mouse& mouse, const std::string& name) {
  const std::vector<std::uint32_t> colours = mouse.pixels(0, 0, screenWidth, screenHeight);
  ASSERT_EQ(colours.size(), static_cast<std::size_t>(screenWidth * screenHeight));
  QImage image(screenWidth, screenHeight, QImage::Format_RGB32);
  for (int y = 0; y < screenHeight; ++y) {
    for (int x = 0; x < screenWidth; ++x) image.setPixel(x, y, 0xff000000u | colours[y * screenWidth + x]);
  }
  overlay_testing::saveRender(image, name);
}

class OverlayPanelX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    QtOnXvfb& q = QtOnXvfb::shared(screenWidth, screenHeight);
    if (!q.problem.empty()) GTEST_SKIP() << q.problem;
    ASSERT_TRUE(q.server->running()) << q.server->error();
    Theme::registerFonts(HOVRA_FONTS_DIR);
    display = q.server->display();
    // The portal is asked over a session bus of the test's own, where none
    // answers: motion stays on.
    if (!bus.running()) GTEST_SKIP() << bus.error();
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));
    mouse = std::make_unique<X11Mouse>(display);
    ASSERT_TRUE(mouse->connected());
    below = mouse->listeningWindow(0, 0, screenWidth, screenHeight, grey);
  }

  // Shows a translation under a text frame and waits until it has come in;
  // returns the plate's rectangle in X pixels (origin at the top left).
  QRect showPlate(DesktopOverlay& overlay) {
    // Global points have their origin at the bottom left: this text lies
    // 180 to 200 pixels from the top.
    overlay.controller().showRing(Rect{100, 280, 200, 20});
    overlay.controller().show(Content::translation("The bus leaves at 10:30.", {}),
                              Anchor::textFrame(Rect{100, 280, 200, 20}));
    const OverlayModel& model = overlay.controller().model();
    EXPECT_TRUE(processEventsUntil([&] {
      return overlay.panel().window().isVisible() && !model.isAnimating(model.clock().monotonicNow());
    }));
    processEventsFor(200);
    const Rect frame = model.plate()->frame;
    return QRect(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                 static_cast<int>(frame.height));
  }

  std::string display;
  bus_testing::PrivateSessionBus bus;
  std::unique_ptr<X11Mouse> mouse;
  xcb_window_t below = 0;
  platform::linux_qt::QtScheduler scheduler;
  const platform::SystemClock clock;
};

TEST_F(OverlayPanelX11, WithoutACompositorClicksPassBesideThePlateAndCopyOnIt) {
  DesktopOverlay overlay(scheduler, clock);
  OverlayController& controller = overlay.controller();
  const QRect plate = showPlate(overlay);
  EXPECT_FALSE(overlay.panel().isTranslucent());
  EXPECT_EQ(mouse->inputFocus(), below);
  // The window spans only what shows, not the screen.
  EXPECT_LT(overlay.panel().window().width(), screenWidth);

  // What shows: the plate's surface where the plate is, the window below
  // 40 points beside it.
  const QColor surface = toQColor(PlateTheme::enamel().surfaceColors()[1]);
  const std::uint32_t onSurface = mouse->pixel(plate.right() - 10, plate.center().y());
  EXPECT_NEAR(static_cast<int>((onSurface >> 16) & 0xff), surface.red(), 12);
  EXPECT_NEAR(static_cast<int>(onSurface & 0xff), surface.blue(), 12);
  EXPECT_EQ(mouse->pixel(plate.right() + 40, plate.center().y()), grey);
  saveScreen(*mouse, "panel-x11-no-compositor");

  // Global points of a pixel (x, y) on this one screen.
  const auto global = [](int x, int y) { return platform::Point{x + 0.5, screenHeight - y - 0.5}; };

  // 5 points beside the plate: the monitor keeps the plate, the click goes
  // to the window below.
  const int besideX = plate.right() + 1 + 5;
  const int midY = plate.center().y();
  mouse->moveTo(besideX, midY);
  controller.pointerMoved(global(besideX, midY));
  EXPECT_TRUE(controller.isPointOverPlate(global(besideX, midY), 10));
  processEventsFor(100);
  mouse->click(besideX, midY);
  EXPECT_TRUE(processEventsUntil([&] { return mouse->pressesReceived() == 1; }));
  EXPECT_EQ(mouse->inputFocus(), below);

  // On the plate: the panel takes the press and copies.
  const int onX = plate.center().x();
  mouse->moveTo(onX, midY);
  controller.pointerMoved(global(onX, midY));
  EXPECT_EQ(controller.model().copySign(), OverlayModel::CopySign::offered);
  processEventsFor(100);
  EXPECT_EQ(mouse->inputFocus(), below);
  std::string copied;
  controller.onCopy = [&](const std::string& text) { copied = text; };
  mouse->click(onX, midY);
  EXPECT_TRUE(processEventsUntil([&] { return !copied.empty(); }));
  EXPECT_EQ(copied, "The bus leaves at 10:30.");
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QString("The bus leaves at 10:30."));
  EXPECT_EQ(controller.model().copySign(), OverlayModel::CopySign::done);
  processEventsFor(200);
  EXPECT_EQ(mouse->pressesReceived(), 1);
  EXPECT_EQ(mouse->inputFocus(), below);

  // Dismissed, the panel leaves the screen and the window below shows again.
  controller.dismiss();
  EXPECT_TRUE(processEventsUntil([&] { return !overlay.panel().window().isVisible(); }));
  EXPECT_EQ(mouse->pixel(plate.center().x(), midY), grey);
}

TEST_F(OverlayPanelX11, WithACompositorCoversTheScreenTranslucently) {
  const auto program = bus_testing::findProgram("xcompmgr");
  if (!program) GTEST_SKIP() << "xcompmgr is not installed";
  xvfb_testing::ClientProgram compositor(*program, display);
  DesktopOverlay overlay(scheduler, clock);
  ASSERT_TRUE(processEventsUntil([&] { return overlay.panel().isTranslucent(); })) << "xcompmgr did not start compositing";

  const QRect plate = showPlate(overlay);
  EXPECT_EQ(overlay.panel().window().geometry(), QRect(0, 0, screenWidth, screenHeight));
  EXPECT_EQ(mouse->inputFocus(), below);
  ASSERT_TRUE(processEventsUntil([&] { return mouse->pixel(plate.right() + 40, plate.center().y()) == grey; }))
      << std::hex << mouse->pixel(plate.right() + 40, plate.center().y());
  saveScreen(*mouse, "panel-x11-compositor");
  const QColor surface = toQColor(PlateTheme::enamel().surfaceColors()[1]);
  const std::uint32_t onSurface = mouse->pixel(plate.right() - 10, plate.center().y());
  EXPECT_NEAR(static_cast<int>(onSurface & 0xff), surface.blue(), 12);
  // Under the plate its shadow darkens the window below without hiding it.
  const std::uint32_t shaded = mouse->pixel(plate.center().x(), plate.bottom() + 11) & 0xff;
  EXPECT_LT(shaded, grey & 0xff);
  EXPECT_GT(shaded, 0x30u);
}

}  // namespace
