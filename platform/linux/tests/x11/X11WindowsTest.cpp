// The windows at a point, as the look-up asks for them, on a private Xvfb.

#include "platform/linux/x11/X11Windows.h"

#include <xcb/shape.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/tests/x11/XvfbDesktop.h"

namespace {

using platform::linux_qt::x11::TopWindow;
using xvfb_testing::XClient;

class X11WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = xvfb_testing::findXvfb();
    if (!program) GTEST_SKIP() << "Xvfb is not installed";
    server = std::make_unique<xvfb_testing::XvfbServer>(*program, 640, 480, 24);
    ASSERT_TRUE(server->running()) << server->error();
    client = std::make_unique<XClient>(server->display());
    ASSERT_TRUE(client->connected());
    auto opened = platform::linux_qt::x11::Connection::open(server->display());
    ASSERT_TRUE(opened) << opened.error();
    looker.emplace(std::move(*opened));
  }

  // The windows at (x, y), front to back, as far as one other than `leftOut`.
  std::vector<TopWindow> at(int x, int y, xcb_window_t leftOut = XCB_WINDOW_NONE) {
    return platform::linux_qt::x11::topWindowsAt(looker->get(), looker->root(), looker->atom("_NET_WM_PID"), x, y,
                                                 [&](const TopWindow& w) { return w.client != leftOut; });
  }

  static std::vector<xcb_window_t> windowsOf(const std::vector<TopWindow>& found) {
    std::vector<xcb_window_t> windows;
    for (const TopWindow& w : found) windows.push_back(w.window);
    return windows;
  }

  std::unique_ptr<xvfb_testing::XvfbServer> server;
  std::unique_ptr<XClient> client;
  std::optional<platform::linux_qt::x11::Connection> looker;
};

TEST_F(X11WindowsTest, TheFrontMostWindowAtThePointAnswersWithItsOwnerInsideItsFrame) {
  const xcb_window_t below = client->window(0, 0, 300, 300, 0x202020, 7001u);
  // A frame as a window manager makes it: the process is named inside.
  const xcb_window_t frame = client->window(50, 50, 200, 200, 0x303030, std::nullopt);
  const xcb_window_t inner = client->window(0, 20, 200, 180, 0x404040, 7002u, frame);
  client->window(400, 400, 50, 50, 0x505050, 7003u);       // elsewhere
  client->window(60, 60, 50, 50, 0x606060, 7004u, XCB_WINDOW_NONE, false);  // not mapped

  const auto found = at(100, 100);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].window, frame);
  EXPECT_EQ(found[0].client, inner);
  EXPECT_EQ(found[0].owner, 7002);
  EXPECT_EQ(found[0].outer.x, 50);
  EXPECT_EQ(found[0].outer.width, 200);

  EXPECT_EQ(windowsOf(at(10, 10)), std::vector<xcb_window_t>{below});
  EXPECT_TRUE(at(600, 10).empty());
}

TEST_F(X11WindowsTest, ALeftOutWindowIsLookedThroughUnderACrowdOfOthers) {
  const xcb_window_t application = client->window(0, 0, 300, 300, 0x202020, 7001u);
  // Many small windows above it, none at the point.
  for (int i = 0; i < 600; ++i) client->window(320 + (i % 15) * 20, (i / 15) * 10, 8, 8, 0x303030, std::nullopt);
  const xcb_window_t plate = client->window(100, 100, 100, 100, 0xffffff, 7777u);

  EXPECT_EQ(windowsOf(at(150, 150)), std::vector<xcb_window_t>{plate});
  const auto through = at(150, 150, plate);
  EXPECT_EQ(windowsOf(through), (std::vector<xcb_window_t>{plate, application}));
  EXPECT_EQ(through.back().owner, 7001);

  // A plate that lets clicks through there is looked through by the server:
  // the application comes first.
  xcb_shape_rectangles(client->connection(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, plate,
                       0, 0, 0, nullptr);
  client->sync();
  EXPECT_EQ(windowsOf(at(150, 150, plate)), std::vector<xcb_window_t>{application});
}

}  // namespace
