// The general self-test's window with its plate and ring, as a user sees the
// screen while the test runs: on a private X server, rendered to a picture.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/overlay/DesktopOverlay.h"
#include "app/selftest/ReadingChecks.h"
#include "platform/Clock.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/linux/tests/x11/QtEventLoop.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"

namespace {

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

TEST(GeneralCheckOnX11, TheWindowWithItsPlateAndRing) {
  auto& q = xvfb_testing::QtOnXvfb<QApplication>::shared(screenWidth, screenHeight);
  if (!q.problem.empty()) GTEST_SKIP() << q.problem;
  ASSERT_TRUE(q.server->running()) << q.server->error();
  // The overlay asks the desktop's settings over a bus: a private one answers nothing.
  bus_testing::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << bus.error();
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));

  auto window = SelfTest::openDesktopTestWindow(SelfTest::kGeneralSample);
  platform::linux_qt::QtScheduler scheduler;
  const platform::SystemClock clock;
  DesktopOverlay overlay(scheduler, clock);
  // The label's frame, as the reader reports it.
  const platform::Rect label{260, 340, 460, 60};
  overlay.controller().showRing(label);
  overlay.controller().show(
      OverlayController::Content::translation(
          "Your appointment with the family doctor is set for Tuesday at 09:30 at the Ramat Aviv branch.", {}),
      OverlayController::Anchor::textFrame(label));
  // Long enough for the entrance animations to settle.
  qt_testing::processEventsUntil([] { return false; }, 1500);
  EXPECT_TRUE(overlay.controller().hasPlate());
  EXPECT_EQ(window->labelCentre(), (platform::Point{490, 370}));

  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  std::filesystem::create_directories(HOVRA_RENDERS_DIR);
  EXPECT_TRUE(screen.save(QString::fromUtf8(HOVRA_RENDERS_DIR "/selftest-window-with-plate.png")));
  overlay.controller().dismiss();
  window->close();
}

}  // namespace
