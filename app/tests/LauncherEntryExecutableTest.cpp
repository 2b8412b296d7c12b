// Hovra in the application menu, as a user gets it: the application folder
// copied into ~/Applications of a private home and started there on a
// private X server; then moved within ~/Applications and started again.

#include <signal.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/selftest/tests/SelfTestHarness.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/tests/DesktopValidators.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::TestFolder;
using selftest_testing::Environment;
using selftest_testing::PrivateHome;
using selftest_testing::TestDesktop;
namespace entry_keys = platform::linux_qt::desktop_entry;

const std::filesystem::path kBuiltBundle =
    std::filesystem::path(HOVRA_APP_EXECUTABLE).parent_path().parent_path().parent_path();

// The application folder as the build made it, copied to `to`. Copied, not
// hard-linked: a second name on the build's model files would make every
// test that installs from the application folder, running meanwhile, refuse
// them (a file there must have exactly one name).
void copyBundle(const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy(kBuiltBundle, to, std::filesystem::copy_options::recursive);
}

// The class part of WM_CLASS of the first viewable top-level window of
// process `pid`; none when it shows none.
std::optional<std::string> windowClassOf(const std::string& display, pid_t pid) {
  namespace x11 = platform::linux_qt::x11;
  std::optional<std::string> found;
  auto connection = x11::Connection::open(display);
  if (!connection) return found;
  xcb_connection_t* c = connection->get();
  const xcb_atom_t pidAtom = connection->atom("_NET_WM_PID");
  const auto tree = x11::own(xcb_query_tree_reply(c, xcb_query_tree(c, connection->root()), nullptr));
  if (pidAtom == XCB_ATOM_NONE || !tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()) && !found; ++i) {
    const auto attributes =
        x11::own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const auto owner = x11::own(
        xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    const bool ours =
        owner && xcb_get_property_value_length(owner.get()) == 4 &&
        *static_cast<std::uint32_t*>(xcb_get_property_value(owner.get())) == static_cast<std::uint32_t>(pid);
    if (!ours) continue;
    const auto wmClass = x11::own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (wmClass) {
      // "instance\0class\0"
      const std::string both(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                             static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
      const std::size_t split = both.find('\0');
      if (split != std::string::npos) found = std::string(both.c_str() + split + 1);
    }
  }
  return found;
}

struct Start {
  std::string output;
  bool started = false;
  std::optional<std::string> windowClass;
};

// Starts the executable of `bundle` and waits until the launch went through
// (without a tray, the settings window it opens says so); then asks it to end.
Start launch(const std::filesystem::path& bundle, const PrivateHome& home, const TestDesktop& desktop) {
  Environment environment = home.environment();
  for (const auto& [name, value] : desktop.environment()) environment[name] = value;
  bus_testing::ChildProcess hovra({(bundle / "Contents/MacOS/hovra").string()}, environment,
                                  bus_testing::ChildProcess::Errors::intoOutput);
  Start run;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!run.started && std::chrono::steady_clock::now() < deadline) {
    const auto line = hovra.readLine(1s);
    if (!line) continue;
    run.output += *line + "\n";
    run.started = line->find("no system tray on this desktop") != std::string::npos;
  }
  // The settings window maps a moment after the line.
  const auto shown = std::chrono::steady_clock::now() + 30s;
  while (run.started && !run.windowClass && std::chrono::steady_clock::now() < shown) {
    run.windowClass = windowClassOf(desktop.display(), hovra.pid());
    if (!run.windowClass) std::this_thread::sleep_for(100ms);
  }
  ::kill(hovra.pid(), SIGTERM);
  EXPECT_EQ(hovra.wait(30s), 0) << run.output;
  while (const auto line = hovra.readLine(200ms)) run.output += *line + "\n";
  return run;
}

// The installed icons side by side on a light and a dark band, under
// build/renders to look at.
void saveIconSheet(const std::filesystem::path& theme, const std::string& name) {
  QImage sheet(40 + 48 + 128 + 256 + 40 * 2, 2 * (256 + 40), QImage::Format_ARGB32);
  sheet.fill(QColor(0xF4, 0xF4, 0xF4));
  QPainter painter(&sheet);
  painter.fillRect(0, 256 + 40, sheet.width(), 256 + 40, QColor(0x24, 0x27, 0x2E));
  for (const int band : {0, 1}) {
    int x = 20;
    for (const int side : {48, 128, 256}) {
      const std::string size = std::to_string(side) + "x" + std::to_string(side);
      const QImage icon(QString::fromStdString((theme / size / "apps" / "com.tavrinlabs.hovra.png").string()));
      painter.drawImage(x, band * (256 + 40) + 20 + 256 - side, icon);
      x += side + 40;
    }
  }
  painter.end();
  std::filesystem::create_directories(HOVRA_RENDERS_DIR);
  const std::string path = std::string(HOVRA_RENDERS_DIR) + "/" + name + ".png";
  EXPECT_TRUE(sheet.save(QString::fromStdString(path))) << path;
}

TEST(LauncherEntryOnTheDesktop, WrittenValidFromApplicationsAndRewrittenAfterAMove) {
  const TestDesktop desktop(TestDesktop::Kind::xServer);
  if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
  PrivateHome home;
  const std::filesystem::path data = home.root() / "data";
  const std::filesystem::path entry = data / "applications" / "com.tavrinlabs.hovra.desktop";
  const std::filesystem::path theme = data / "icons" / "hicolor";
  const std::filesystem::path bundle = home.home() / "Applications" / "Hovra.app";
  copyBundle(bundle);

  const Start first = launch(bundle, home, desktop);
  ASSERT_TRUE(first.started) << first.output;
  ASSERT_TRUE(std::filesystem::is_regular_file(entry)) << first.output;
  EXPECT_NE(first.output.find("wrote " + entry.string() + " (there was none)"), std::string::npos) << first.output;
  const std::string text = TestFolder::read(entry);
  const auto keys = entry_keys::mainGroup(text);
  EXPECT_EQ(entry_keys::programOf(keys.at("Exec")), (bundle / "Contents/MacOS/hovra").string()) << text;
  EXPECT_EQ(keys.at("Icon"), "com.tavrinlabs.hovra");
  // The desktop matches the windows to the entry by their class.
  EXPECT_EQ(first.windowClass, keys.at("StartupWMClass")) << first.output;
  if (const auto verdict = desktop_testing::validateDesktopEntry(entry)) {
    EXPECT_TRUE(verdict->clean()) << verdict->output << text;
  }

  // The icons at their sizes, and the scalable one holding the picture.
  for (const int side : {48, 128, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const QImage icon(QString::fromStdString((theme / size / "apps" / "com.tavrinlabs.hovra.png").string()));
    EXPECT_EQ(icon.size(), QSize(side, side)) << size;
    EXPECT_GT(qAlpha(icon.pixel(side / 2, side / 2)), 200) << size;
  }
  const std::string svg = TestFolder::read(theme / "scalable" / "apps" / "com.tavrinlabs.hovra.svg");
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 200);
  EXPECT_NE(svg.find("<svg "), std::string::npos);
  const std::string dataAddress = "data:image/png;base64,";
  const std::size_t payload = svg.find(dataAddress);
  ASSERT_NE(payload, std::string::npos);
  const std::size_t payloadEnd = svg.find('"', payload);
  const QImage inside = QImage::fromData(QByteArray::fromBase64(
      QByteArray::fromStdString(svg.substr(payload + dataAddress.size(), payloadEnd - payload - dataAddress.size()))));
  EXPECT_EQ(inside.size(), QSize(512, 512));
  saveIconSheet(theme, "desktop-launcher-icons");

  // The metainfo in the application folder names the entry.
  const std::filesystem::path metainfo = bundle / "Contents/Resources/com.tavrinlabs.hovra.metainfo.xml";
  const std::string about = TestFolder::read(metainfo);
  EXPECT_NE(about.find("<launchable type=\"desktop-id\">com.tavrinlabs.hovra.desktop</launchable>"), std::string::npos)
      << about;
  if (const auto verdict = desktop_testing::validateMetainfo(metainfo)) {
    EXPECT_TRUE(verdict->clean()) << verdict->output;
  }

  // The first launch from ~/Applications also turned on the login item: an
  // autostart entry under the same id, starting the same program.
  const std::filesystem::path autostart = home.config() / "autostart" / "com.tavrinlabs.hovra.desktop";
  ASSERT_TRUE(std::filesystem::is_regular_file(autostart)) << first.output;
  EXPECT_EQ(autostart.filename(), entry.filename());
  EXPECT_EQ(entry_keys::programOf(entry_keys::mainGroup(TestFolder::read(autostart)).at("Exec")),
            entry_keys::programOf(keys.at("Exec")));

  // Started again where it is, it finds everything right and writes nothing.
  const Start again = launch(bundle, home, desktop);
  ASSERT_TRUE(again.started) << again.output;
  EXPECT_EQ(again.output.find("wrote "), std::string::npos) << again.output;
  EXPECT_EQ(TestFolder::read(entry), text);

  // Moved into a folder of its own within ~/Applications, it puts the entry
  // right at its next start.
  const std::filesystem::path moved = home.home() / "Applications" / "Tools and more" / "Hovra.app";
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::rename(bundle, moved);
  const Start afterMove = launch(moved, home, desktop);
  ASSERT_TRUE(afterMove.started) << afterMove.output;
  EXPECT_NE(afterMove.output.find("wrote " + entry.string() + " (it started " +
                                  (bundle / "Contents/MacOS/hovra").string() + ")"),
            std::string::npos)
      << afterMove.output;
  const std::string rewritten = TestFolder::read(entry);
  EXPECT_EQ(entry_keys::programOf(entry_keys::mainGroup(rewritten).at("Exec")),
            (moved / "Contents/MacOS/hovra").string())
      << rewritten;
  if (const auto verdict = desktop_testing::validateDesktopEntry(entry)) {
    EXPECT_TRUE(verdict->clean()) << verdict->output << rewritten;
  }
}

// A copy started from anywhere but ~/Applications leaves the menu to the one
// there.
TEST(LauncherEntryOnTheDesktop, NotWrittenFromOutsideApplications) {
  const TestDesktop desktop(TestDesktop::Kind::xServer);
  if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
  PrivateHome home;
  const std::filesystem::path bundle = home.home() / "Downloads" / "Hovra.app";
  copyBundle(bundle);
  const Start run = launch(bundle, home, desktop);
  ASSERT_TRUE(run.started) << run.output;
  EXPECT_FALSE(std::filesystem::exists(home.root() / "data" / "applications")) << run.output;
  EXPECT_FALSE(std::filesystem::exists(home.root() / "data" / "icons")) << run.output;
}

}  // namespace
