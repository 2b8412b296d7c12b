#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

using platform::RunningApplication;
using platform::linux_qt::X11ActiveApplications;

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) { return platform::linux_qt::x11::internAtom(c, name); }

bool runEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (done()) return true;
  }
  return false;
}

// Lets events run for a while, for news that must not come.
void runEventsFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A window manager's announcement of the window the user works in.
void activate(xvfb_testing::XClient& wm, xcb_window_t window) {
  xcb_connection_t* c = wm.connection();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, wm.root(), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                      &window);
  wm.sync();
}

TEST(X11ActiveApplications, AChangeOfActiveApplicationIsToldWithItsProcess) {
  auto& q = xvfb_testing::QtOnXvfb<QGuiApplication>::shared();
  if (!q.problem.empty()) GTEST_SKIP() << q.problem;
  ASSERT_TRUE(q.server && q.server->running());
  const std::string display = q.server->display();
  xvfb_testing::XClient wm(display);
  ASSERT_TRUE(wm.connected());

  X11ActiveApplications applications(display);
  ASSERT_TRUE(applications.connected());
  EXPECT_EQ(applications.frontmost(), std::nullopt);
  std::vector<RunningApplication> news;
  applications.setActivationHandler([&](const RunningApplication& a) { news.push_back(a); });

  const auto self = static_cast<std::uint32_t>(::getpid());
  const RunningApplication us{static_cast<platform::ProcessID>(self),
                              std::filesystem::read_symlink("/proc/self/exe").filename().string()};
  const xcb_window_t first = wm.window(0, 0, 10, 10, 0xffffff, self);
  const xcb_window_t second = wm.window(20, 0, 10, 10, 0xffffff, self);
  const xcb_window_t other = wm.window(40, 0, 10, 10, 0xffffff, 1);

  activate(wm, first);
  ASSERT_TRUE(runEventsUntil([&] { return news.size() == 1; }));
  EXPECT_EQ(news[0], us);
  EXPECT_EQ(applications.frontmost(), us);

  // Another window of the same application brings no news; the next
  // application does.
  activate(wm, second);
  runEventsFor(300);
  EXPECT_EQ(news.size(), 1u);
  activate(wm, other);
  ASSERT_TRUE(runEventsUntil([&] { return news.size() == 2; }));
  EXPECT_EQ(news[1].processID, 1);
}

}  // namespace
