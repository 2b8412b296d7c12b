// The application as ./run starts it, on a private X server with its own
// session and accessibility buses: the Hebrew test program beside it, a tray
// of the test's own, a private home holding a shortcut.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QImage>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/HotKeyCombo.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyModifiers.h"
#include "platform/linux/testing/X11Keyboard.h"
#include "app/tests/ScreenShot.h"
#include "platform/linux/testing/X11Mouse.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace std::chrono_literals;
using bus_testing::AccessibilityBus;
using bus_testing::ChildProcess;
using Clock = std::chrono::steady_clock;
namespace x11 = platform::linux_qt::x11;

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

// A plain X connection for what the test looks at: atoms, windows, properties.
class Look {
 public:
  explicit Look(const std::string& display) {
    if (auto opened = x11::Connection::open(display)) connection_.emplace(std::move(*opened));
  }

  bool connected() const { return connection_.has_value(); }
  xcb_connection_t* connection() const { return connection_->get(); }
  xcb_window_t root() const { return connection_->root(); }
  xcb_atom_t atom(std::string_view name) { return connection_->atom(name); }

  // The viewable top-level windows of a process, with their names.
  std::vector<std::pair<xcb_window_t, std::string>> viewableWindowsOf(pid_t pid) {
    std::vector<std::pair<xcb_window_t, std::string>> found;
    xcb_connection_t* c = connection();
    const auto tree = x11::own(xcb_query_tree_reply(c, xcb_query_tree(c, root()), nullptr));
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const auto atoms = connection_->atoms({"_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING"});
    const xcb_atom_t pidAtom = atoms[0];
    const xcb_atom_t nameAtom = atoms[1];
    const xcb_atom_t utf8 = atoms[2];
    for (int i = 0; i < count; ++i) {
      const xcb_window_t w = children[i];
      const auto attributes = x11::own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const auto owner =
          x11::own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
      const bool ours =
          owner && xcb_get_property_value_length(owner.get()) == 4 &&
          *static_cast<std::uint32_t*>(xcb_get_property_value(owner.get())) == static_cast<std::uint32_t>(pid);
      if (!ours) continue;
      const auto name = x11::own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, nameAtom, utf8, 0, 256), nullptr));
      std::string text;
      if (name) {
        text.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
      }
      found.emplace_back(w, text);
    }
    return found;
  }

 private:
  std::optional<x11::Connection> connection_;
};

// A system tray as the desktop's panel would run one, in the top right
// corner: owns the tray selection, announces itself, and takes each icon
// that asks to dock into its own window.
class Tray {
 public:
  explicit Tray(Look& look) : look_(look) {
    xcb_connection_t* c = look.connection();
    window_ = xcb_generate_id(c);
    const std::uint32_t values[] = {0x2B2D31, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, look.root(), screenWidth - 30, 2, 26, 26, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window_);
    selection_ = look.atom("_NET_SYSTEM_TRAY_S0");
    opcode_ = look.atom("_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(c, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = look.root();
    manager.type = look.atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection_;
    manager.data.data32[2] = window_;
    xcb_send_event(c, 0, look.root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    xcb_flush(c);
  }

  ~Tray() {
    xcb_destroy_window(look_.connection(), window_);
    xcb_flush(look_.connection());
  }

  // Waits for a request to dock an icon, and docks it.
  bool waitForDockRequest(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      while (const x11::Event event = x11::own(xcb_poll_for_event(look_.connection()))) {
        std::optional<xcb_window_t> icon;
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
          const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
          if (message->type == opcode_ && message->data.data32[1] == 0) icon = message->data.data32[2];
        }
        if (icon) {
          xcb_reparent_window(look_.connection(), *icon, window_, 2, 2);
          xcb_map_window(look_.connection(), *icon);
          xcb_flush(look_.connection());
          return true;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  Look& look_;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0;
  xcb_atom_t opcode_ = 0;
};

// The Hebrew test program, telling where its parts are (root pixels).
struct TestProgram {
  std::unique_ptr<ChildProcess> process;
  std::map<std::string, std::vector<int>> parts;

  bool start(const AccessibilityBus& bus) {
    auto environment = bus.environment();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    process = std::make_unique<ChildProcess>(std::vector<std::string>{HOVRA_AXAPP}, environment);
    while (const auto line = process->readLine(60s)) {
      if (*line == "ready") return true;
      std::istringstream words(*line);
      std::string name;
      words >> name;
      std::vector<int> numbers;
      for (int n = 0; words >> n;) numbers.push_back(n);
      parts[name] = numbers;
    }
    return false;
  }

  // The middle of a part, in root pixels.
  std::pair<int, int> centre(const std::string& name) {
    const std::vector<int>& r = parts.at(name);
    return {r[0] + r[2] / 2, r[1] + r[3] / 2};
  }
};

void saveScreen(const xvfb_testing::X11Mouse& mouse, const std::string& name) {
  screen_testing::saveScreen(mouse, screenWidth, screenHeight, name);
}

// Reads what the application writes, on a thread of its own, so that the
// pipe never fills; the test asks for lines as it goes.
class Output {
 public:
  explicit Output(ChildProcess& process) : reader_([this, &process](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (auto line = process.readLine(200ms)) {
        std::lock_guard lock(mutex_);
        text_ += *line + "\n";
      }
    }
  }) {}
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool says(const std::string& part, std::chrono::seconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (text().find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::jthread reader_;
};

template <class Condition>
bool waitFor(Condition condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

using Step = platform::testing::LoopbackHttpServer::Step;

// The application's environment on the test bus, with every folder it keeps
// things in under `home` (its defaults in `config`).
std::map<std::string, std::optional<std::string>> homeEnvironment(const AccessibilityBus& bus, const std::filesystem::path& home,
                                                                   const std::filesystem::path& config) {
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  auto environment = bus.environment();
  environment["HOME"] = home.string();
  environment["XDG_CONFIG_HOME"] = config.string();
  environment["XDG_CACHE_HOME"] = (home / "cache").string();
  environment["XDG_DATA_HOME"] = (home / "data").string();
  environment["XDG_RUNTIME_DIR"] = (home / "run").string();
  environment["QT_QPA_PLATFORM"] = "xcb";
  return environment;
}

// A private X server and accessibility bus with the Hebrew test program on
// them, for the application to run beside.
class ApplicationOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto xvfb = xvfb_testing::findXvfb();
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* needed : {"dbus-daemon", "at-spi-bus-launcher", "dbus-send"}) {
      if (!bus_testing::findProgram(needed)) GTEST_SKIP() << needed << " is not installed";
    }
    server = std::make_unique<xvfb_testing::XvfbServer>(*xvfb, screenWidth, screenHeight, 24);
    ASSERT_TRUE(server->running()) << server->error();
    bus = std::make_unique<AccessibilityBus>(server->display());
    ASSERT_TRUE(bus->running()) << bus->error();
    ASSERT_TRUE(program.start(*bus)) << "the Hebrew test program did not come up";
  }

  std::unique_ptr<xvfb_testing::XvfbServer> server;
  std::unique_ptr<AccessibilityBus> bus;
  TestProgram program;
};

TEST_F(ApplicationOnX11, RunsInTheTrayReadsAnotherProgramAndEndsOnSigterm) {

  // A translation server of the test's own, offering Hebrew to English.
  platform::testing::LoopbackHttpServer translationServer;
  translationServer.script("/languages",
                           {Step::serve(R"([{"code":"he","name":"Hebrew","targets":["en","ru","fr"]}])")});
  translationServer.script("/translate", {Step::serve(R"({"translatedText":"The second paragraph, in English."})")});

  // A private home: setup done, the test's translation server, and the
  // shortcut ⌃⌥T.
  platform::testing::TestFolder home;
  const std::filesystem::path config = home.path() / "config";
  {
    platform::JsonFileDefaultsStore defaults(config / "com.tavrinlabs.hovra" / "defaults.json");
    defaults.set("hasCompletedSetup", true);
    defaults.set("targetLanguage", std::string("en"));
    defaults.set("translationServerURL", translationServer.baseURL());
    const HotKeyCombo shortcut =
        HotKeyCombo::make(0x11, platform::modifiers::control | platform::modifiers::option);
    defaults.set("hotKey", *shortcut.jsonData());
  }
  auto environment = homeEnvironment(*bus, home.path(), config);

  Look look(server->display());
  ASSERT_TRUE(look.connected());
  xvfb_testing::X11Mouse mouse(server->display());
  ASSERT_TRUE(mouse.connected());
  mouse.moveTo(900, 700);

  {
    Tray tray(look);
    ChildProcess hovra({HOVRA_APP_EXECUTABLE}, environment, ChildProcess::Errors::intoOutput);
    ASSERT_TRUE(hovra.started());
    const Output output(hovra);
    ASSERT_TRUE(tray.waitForDockRequest(60s)) << "no icon came to the tray\n" << output.text();
    // With the tray there, no window opens on its own.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(look.viewableWindowsOf(hovra.pid()).empty()) << output.text();

    // A rest on the second paragraph: its Hebrew goes to the translation
    // server and the plate comes with the translation.
    const auto [x, y] = program.centre("paragraph2letters");
    mouse.moveTo(x, y);
    ASSERT_TRUE(waitFor([&] { return !look.viewableWindowsOf(hovra.pid()).empty(); }, 60s))
        << "no plate came\n" << output.text();
    ASSERT_TRUE(waitFor([&] { return !translationServer.requestsFor("/translate").empty(); }, 30s))
        << output.text();
    const auto asked = translationServer.requestsFor("/translate").front();
    EXPECT_EQ(asked.method, "POST");
    EXPECT_NE(asked.body.find(R"("target":"en")"), std::string::npos) << asked.body;
    // Hebrew letters are U+05D0 to U+05EA: D7 90 to D7 AA in UTF-8.
    EXPECT_NE(asked.body.find("\xD7"), std::string::npos) << "no Hebrew was sent: " << asked.body;
    EXPECT_FALSE(output.says("translation failed", 1s)) << output.text();
    std::this_thread::sleep_for(700ms);
    saveScreen(mouse, "app-run-plate-over-test-program");

    // Away from the text the plate goes; the typed shortcut brings a notice.
    mouse.moveTo(900, 700);
    ASSERT_TRUE(waitFor([&] { return look.viewableWindowsOf(hovra.pid()).empty(); }, 30s)) << output.text();
    xvfb_testing::X11Keyboard keyboard(server->display());
    ASSERT_TRUE(keyboard.connected());
    keyboard.type(XK_t, {XK_Control_L, XK_Alt_L});
    ASSERT_TRUE(waitFor([&] { return !look.viewableWindowsOf(hovra.pid()).empty(); }, 30s))
        << "no notice came\n" << output.text();
    std::this_thread::sleep_for(400ms);
    saveScreen(mouse, "app-run-shortcut-notice");

    ::kill(hovra.pid(), SIGTERM);
    EXPECT_EQ(hovra.wait(30s), 0) << output.text();
  }

  // Without a tray the settings window keeps the application within reach,
  // until a tray comes.
  {
    ChildProcess hovra({HOVRA_APP_EXECUTABLE}, environment, ChildProcess::Errors::intoOutput);
    const Output output(hovra);
    ASSERT_TRUE(waitFor(
        [&] {
          for (const auto& [window, name] : look.viewableWindowsOf(hovra.pid())) {
            if (name == "Hovra Settings") return true;
          }
          return false;
        },
        60s))
        << "no settings window came\n" << output.text();
    EXPECT_TRUE(output.says("no system tray", 10s)) << output.text();
    std::this_thread::sleep_for(400ms);
    saveScreen(mouse, "app-run-without-tray");
    // A tray that starts later gets the icon.
    Tray tray(look);
    EXPECT_TRUE(tray.waitForDockRequest(60s)) << "the icon did not come to a later tray\n" << output.text();
    ::kill(hovra.pid(), SIGTERM);
    EXPECT_EQ(hovra.wait(30s), 0) << output.text();
  }
}

// A translation server that answers with about a mebibyte, direction
// controls in it: the plate comes at once, a plate's size, with the answer
// cut (build/renders/app-run-huge-answer.png shows it).
TEST_F(ApplicationOnX11, AMebibyteAnswerComesOnAPlateOfAPlatesSize) {

  std::string huge = "\u202EThe\u202C second \u2067paragraph\u2069 ";
  while (huge.size() < 1000000) huge += "goes on and on ";
  platform::testing::LoopbackHttpServer translationServer;
  translationServer.script("/languages",
                           {Step::serve(R"([{"code":"he","name":"Hebrew","targets":["en","ru","fr"]}])")});
  translationServer.script("/translate", {Step::serve(nlohmann::json{{"translatedText", huge}}.dump())});

  platform::testing::TestFolder home;
  const std::filesystem::path config = home.path() / "config";
  {
    platform::JsonFileDefaultsStore defaults(config / "com.tavrinlabs.hovra" / "defaults.json");
    defaults.set("hasCompletedSetup", true);
    defaults.set("targetLanguage", std::string("en"));
    defaults.set("translationServerURL", translationServer.baseURL());
  }
  auto environment = homeEnvironment(*bus, home.path(), config);

  Look look(server->display());
  ASSERT_TRUE(look.connected());
  xvfb_testing::X11Mouse mouse(server->display());
  ASSERT_TRUE(mouse.connected());
  mouse.moveTo(900, 700);
  Tray tray(look);
  ChildProcess hovra({HOVRA_APP_EXECUTABLE}, environment, ChildProcess::Errors::intoOutput);
  ASSERT_TRUE(hovra.started());
  const Output output(hovra);
  ASSERT_TRUE(tray.waitForDockRequest(60s)) << "no icon came to the tray\n" << output.text();

  const auto [x, y] = program.centre("paragraph2letters");
  mouse.moveTo(x, y);
  ASSERT_TRUE(waitFor([&] { return !translationServer.requestsFor("/translate").empty(); }, 60s)) << output.text();
  const auto asked = Clock::now();
  // The plate of the translation: a window of a plate's size on the screen.
  std::optional<std::pair<int, int>> plate;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& [window, name] : look.viewableWindowsOf(hovra.pid())) {
          const auto geometry = x11::own(
              xcb_get_geometry_reply(look.connection(), xcb_get_geometry(look.connection(), window), nullptr));
          if (geometry && geometry->height > 60) plate = std::pair<int, int>{geometry->width, geometry->height};
        }
        return plate.has_value();
      },
      30s))
      << "no plate came\n" << output.text();
  RecordProperty("plate_after_answer_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()));
  EXPECT_LE(plate->first, 520);
  EXPECT_LT(plate->second, 400);
  EXPECT_FALSE(output.says("translation failed", 1s)) << output.text();
  std::this_thread::sleep_for(500ms);
  saveScreen(mouse, "app-run-huge-answer");
  ::kill(hovra.pid(), SIGTERM);
  EXPECT_EQ(hovra.wait(30s), 0) << output.text();
}

}  // namespace
