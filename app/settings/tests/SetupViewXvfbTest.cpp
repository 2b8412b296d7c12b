// The setup guide's sample sentence read by the accessibility reader, as
// the pointer over our own window reads it: on a private X server, through
// Qt's accessibility on the main thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <optional>

#include "app/lookup/AccessibilityReader.h"
#include "app/settings/tests/SetupRig.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/linux/tests/x11/QtEventLoop.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"

namespace {

using platform::linux_qt::QtMainThread;

constexpr int screenWidth = 1024;
constexpr int screenHeight = 900;

TEST(SetupViewOnX11, TheReaderFindsTheSampleSentenceInTheShownGuide) {
  auto& q = xvfb_testing::QtOnXvfb<QApplication>::shared(screenWidth, screenHeight);
  if (!q.problem.empty()) GTEST_SKIP() << q.problem;
  ASSERT_TRUE(q.server->running()) << q.server->error();
  // Nothing answers on a bus of our own; our windows never go over it anyway.
  bus_testing::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << bus.error();
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));

  setup_testing::SetupRig rig;
  rig.madeWithStatus();
  SetupView& view = rig.open();
  QWidget* window = rig.model->setupWindow();
  ASSERT_TRUE(qt_testing::processEventsUntil(
      [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 20000))
      << "the guide never came on screen";
  std::filesystem::create_directories(HOVRA_RENDERS_DIR);
  window->grab().save(QString::fromUtf8(HOVRA_RENDERS_DIR "/setup-on-x11.png"));

  // Kept to the end of the process, as the application keeps them: the
  // accessibility worker is not made to be stopped while Qt runs on.
  auto* screens = new platform::linux_qt::QtScreens;
  auto* mainThread = new QtMainThread;
  auto* accessibility = new platform::linux_qt::LinuxAccessibility([screens] { return screens->x11Displays(); },
                                                                   q.server->display());
  AccessibilityReader reader(AccessibilityReader::System{
      *accessibility, *screens, accessibility->worker(), *mainThread, QtMainThread::isCurrent,
      [accessibility](platform::Duration duration) { accessibility->sleep(duration); }});

  // The window manager-less server may still be placing the window: read
  // until the sample answers, each time at its centre as it is now.
  std::optional<AccessibilityReader::Reading> reading;
  ASSERT_TRUE(qt_testing::processEventsUntil(
      [&] {
        const QPoint centre = view.sample()->mapToGlobal(view.sample()->rect().center());
        std::optional<AccessibilityReader::Reading> now;
        reader.read({double(centre.x()), double(screenHeight - centre.y())}, std::nullopt, true,
                    [&](AccessibilityReader::Reading r) { now = r; });
        qt_testing::processEventsUntil([&] { return now.has_value(); }, 5000);
        reading = now;
        return reading && reading->hit;
      },
      20000))
      << "the sample was not read";
  EXPECT_NE(reading->hit->text.find("משפט לדוגמה"), std::string::npos) << reading->hit->text;
  EXPECT_EQ(reading->hit->processID, platform::currentProcessID());
  EXPECT_EQ(reading->picture, AccessibilityReader::PictureHint::none);
  // The text's frame lies on the sample card.
  ASSERT_TRUE(reading->hit->frame);
  const platform::Rect f = *reading->hit->frame;
  const QRect card(view.sample()->mapToGlobal(QPoint(0, 0)), view.sample()->size());
  const QRectF frame(f.x, screenHeight - f.y - f.height, f.width, f.height);
  EXPECT_TRUE(QRectF(card).adjusted(-1, -1, 1, 1).contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}

}  // namespace
