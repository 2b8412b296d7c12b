#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QtGui/qguiapplication_platform.h>

#include <memory>

#include "platform/Process.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using platform::Rect;
using platform::linux_qt::QtScreens;
using platform::linux_qt::X11ScreenCaptureService;
using xvfb_testing::XClient;
using xvfb_testing::XvfbServer;

namespace {

using QtOnXvfb = xvfb_testing::QtOnXvfb<QGuiApplication>;

class QtScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtOnXvfb& q = QtOnXvfb::shared();
    if (!q.problem.empty()) GTEST_SKIP() << q.problem;
    ASSERT_TRUE(q.server && q.server->running()) << (q.server ? q.server->error() : "");
    ASSERT_TRUE(q.app);
    display = q.server->display();
  }
  std::string display;
};

class SolidWindow final : public QRasterWindow {
 public:
  explicit SolidWindow(QColor colour) : colour_(colour) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour_); }

 private:
  QColor colour_;
};

// Lets Qt run until its drawing has reached the server and `done` holds.
bool settleUntil(const std::function<bool()>& done) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    xcb_connection_t* c = x11->connection();
    platform::linux_qt::x11::sync(c);
    if (done()) return true;
  }
  return false;
}

TEST_F(QtScreensTest, ReportsTheServersScreenAndWhereItLies) {
  QtScreens screens;
  ASSERT_EQ(screens.screens().size(), 1u);
  const platform::Screen screen = screens.screens().front();
  ASSERT_TRUE(screen.displayID.has_value());
  EXPECT_EQ(screen.frame, (Rect{0, 0, 640, 480}));
  EXPECT_EQ(screen.visibleFrame, (Rect{0, 0, 640, 480}));
  EXPECT_EQ(screen.backingScale, 1.0);
  EXPECT_EQ(screens.x11Displays(),
            (std::vector<X11ScreenCaptureService::Display>{{*screen.displayID, 0, 0, 640, 480, 1.0}}));
}

TEST_F(QtScreensTest, QtWindowsOfThisProcessAreLeftOutOfPictures) {
  QtScreens screens;
  const platform::DisplayID id = screens.x11Displays().at(0).id;
  X11ScreenCaptureService service([&screens] { return screens.x11Displays(); }, display,
                                  platform::Duration::zero());

  XClient client(display);
  ASSERT_TRUE(client.connected());
  client.window(100, 100, 200, 100, 0x00ff00, 4242);
  // A plate-like window of ours: no frame, above everything, never focused.
  SolidWindow plate(Qt::red);
  plate.setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  plate.setGeometry(150, 120, 60, 40);
  plate.show();

  platform::CaptureRequest request;
  request.display = id;
  request.sourceRect = {100, 100, 200, 100};
  request.pixelWidth = 200;
  request.pixelHeight = 100;
  const auto pixel = [&](int x, int y) {
    const auto picture = service.capture(request);
    return picture ? picture->pixel(x, y) : 0u;
  };
  ASSERT_TRUE(settleUntil([&] { return pixel(80, 40) == 0xffff0000; })) << "the Qt window never showed";

  request.excludedApplications = {platform::currentProcessID()};
  const auto without = service.capture(request);
  ASSERT_TRUE(without.has_value());
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) ASSERT_EQ(without->pixel(x, y), 0xff00ff00) << x << ", " << y;
  }

  // Shown again afterwards.
  request.excludedApplications.clear();
  EXPECT_TRUE(settleUntil([&] { return pixel(80, 40) == 0xffff0000; }));
}

}  // namespace
