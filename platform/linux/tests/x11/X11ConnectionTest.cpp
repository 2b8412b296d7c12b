// The shared X11 connection: what a failed connection says, and the atom
// cache, against a private Xvfb.

#include "platform/linux/x11/X11Connection.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tests/ScopedVariable.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

namespace {

using platform::linux_qt::x11::Connection;
using platform::linux_qt::x11::ReopeningConnection;

// A display number no server on this machine listens on.
std::string unusedDisplay() {
  for (int n = 977; n < 1000; ++n) {
    if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0) return ":" + std::to_string(n);
  }
  return ":999";
}

class X11ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = xvfb_testing::findXvfb();
    if (!program) GTEST_SKIP() << "Xvfb is not installed";
    server = std::make_unique<xvfb_testing::XvfbServer>(*program, 320, 240, 24);
    ASSERT_TRUE(server->running()) << server->error();
  }

  std::unique_ptr<xvfb_testing::XvfbServer> server;
};

TEST_F(X11ConnectionTest, AFailedConnectionSaysWhichDisplayAndWhy) {
  const std::string nobody = unusedDisplay();
  struct Case {
    const char* what;
    std::string name;                        // asked for
    std::optional<std::string> environment;  // DISPLAY meanwhile; none: unset
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no name and no DISPLAY", "", std::nullopt, "no X display: DISPLAY is not set"},
      {"no name and an empty DISPLAY", "", "", "no X display: DISPLAY is not set"},
      {"no server there", nobody, server->display(), "the X display " + nobody + " cannot be reached"},
      {"DISPLAY names no server", "", nobody, "the X display " + nobody + " cannot be reached"},
      {"not a display name", "no-colon-here", std::nullopt, "\"no-colon-here\" is not the name of an X display"},
      {"a screen the server lacks", server->display() + ".3", std::nullopt,
       "the X display " + server->display() + ".3 has no such screen"},
  };
  for (const Case& c : cases) {
    const linux_testing::ScopedVariable display("DISPLAY", c.environment ? c.environment->c_str() : nullptr);
    const auto opened = Connection::open(c.name);
    ASSERT_FALSE(opened.has_value()) << c.what;
    EXPECT_EQ(opened.error(), c.message) << c.what;

    ReopeningConnection reopening(c.name);
    EXPECT_EQ(reopening.get(), nullptr) << c.what;
    EXPECT_EQ(reopening.failure(), c.message) << c.what;
  }
}

TEST_F(X11ConnectionTest, OpensTheScreenTheNameChooses) {
  for (const std::string& name : {server->display(), server->display() + ".0"}) {
    auto opened = Connection::open(name);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->screenNumber(), 0);
    EXPECT_EQ(opened->screen()->width_in_pixels, 320);
    EXPECT_EQ(opened->roots(), std::vector<xcb_window_t>{opened->root()});
    EXPECT_FALSE(opened->broken());
  }
  // An empty name is $DISPLAY's.
  const linux_testing::ScopedVariable display("DISPLAY", server->display().c_str());
  EXPECT_TRUE(Connection::open("").has_value());
}

TEST_F(X11ConnectionTest, AtomsAreTheServersAndAskedForOnce) {
  auto opened = Connection::open(server->display());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  Connection& connection = *opened;
  xvfb_testing::XClient other(server->display());
  ASSERT_TRUE(other.connected());
  const auto serverAtom = [&](std::string_view name) {
    return platform::linux_qt::x11::internAtom(other.connection(), name);
  };

  // One batch, a name twice and a predefined atom among them.
  const std::vector<xcb_atom_t> batch =
      connection.atoms({"HOVRA_TEST_ONE", "WM_NAME", "HOVRA_TEST_TWO", "HOVRA_TEST_ONE"});
  ASSERT_EQ(batch.size(), 4u);
  EXPECT_EQ(batch[0], serverAtom("HOVRA_TEST_ONE"));
  EXPECT_EQ(batch[1], XCB_ATOM_WM_NAME);
  EXPECT_EQ(batch[2], serverAtom("HOVRA_TEST_TWO"));
  EXPECT_EQ(batch[3], batch[0]);
  EXPECT_NE(batch[0], batch[2]);
  EXPECT_EQ(connection.atom("HOVRA_TEST_TWO"), batch[2]);

  // Once the server is gone, the atoms known still answer without it; one
  // never asked for has none.
  server.reset();
  EXPECT_EQ(connection.atom("HOVRA_TEST_ONE"), batch[0]);
  EXPECT_EQ(connection.atoms({"WM_NAME", "HOVRA_TEST_TWO"}), (std::vector<xcb_atom_t>{XCB_ATOM_WM_NAME, batch[2]}));
  EXPECT_EQ(connection.atom("HOVRA_TEST_THREE"), static_cast<xcb_atom_t>(XCB_ATOM_NONE));
  EXPECT_TRUE(connection.broken());
}

TEST_F(X11ConnectionTest, AReopeningConnectionOpensAgainAfterTheServerDroppedIt) {
  ReopeningConnection reopening(server->display());
  xcb_connection_t* first = reopening.get();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(reopening.pidAtom(), static_cast<xcb_atom_t>(XCB_ATOM_NONE));
  EXPECT_EQ(reopening.get(), first);  // the same while it lives

  // The server drops this client, as it would on a reset of the server.
  xvfb_testing::XClient killer(server->display());
  ASSERT_TRUE(killer.connected());
  const xcb_window_t ours = xcb_generate_id(first);
  xcb_create_window(first, XCB_COPY_FROM_PARENT, ours, reopening.screen()->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  platform::linux_qt::x11::sync(first);
  xcb_kill_client(killer.connection(), ours);
  killer.sync();
  platform::linux_qt::x11::sync(first);
  ASSERT_TRUE(xcb_connection_has_error(first));

  xcb_connection_t* second = reopening.get();
  ASSERT_NE(second, nullptr) << reopening.failure();
  EXPECT_FALSE(xcb_connection_has_error(second));
  EXPECT_EQ(reopening.pidAtom(), platform::linux_qt::x11::internAtom(second, "_NET_WM_PID"));
  EXPECT_TRUE(reopening.failure().empty());
}

}  // namespace
