// --probe-picture and --probe-picture-window as a person runs them: the
// built executable on a private X server, toy words drawn on screen by the
// test application, the toy reading model installed as the catalog's quick
// model, and a loopback translation server.

#include <gtest/gtest.h>
#include <gmock/gmock.h>


#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/pictures/tests/PictureTestSupport.h"
#include "app/selftest/tests/FixtureApplication.h"
#include "app/selftest/tests/SelfTestHarness.h"
#include "app/selftest/tests/ToyQuickModel.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"

namespace {

using platform::testing::LoopbackHttpServer;
using selftest_testing::FixtureApplication;
using selftest_testing::Launch;
using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using selftest_testing::TestDesktop;
using testing::ElementsAre;
using testing::MatchesRegex;
using Lines = std::vector<std::string>;

// The test desktop's main display is 768 points high.
constexpr int kScreenHeight = 768;

std::string layoutWith(int x, int y, int width, int height, const std::filesystem::path& picture) {
  std::ostringstream layout;
  layout << R"({"x": )" << x << R"(, "y": )" << y << R"(, "width": )" << width << R"(, "height": )" << height
         << R"(, "widgets": [{"kind": "picture", "name": "page", "path": ")" << picture.string() << R"("}]})";
  return layout.str();
}

// Where the fixture says a named part lies, in root pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

std::optional<Area> areaOf(const FixtureApplication& application, const std::string& name) {
  const auto line = application.heardLine(name + " ");
  if (!line) return std::nullopt;
  std::istringstream in(line->substr(name.size() + 1));
  Area area;
  if (!(in >> area.x >> area.y >> area.width >> area.height)) return std::nullopt;
  return area;
}

class PictureProbesExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_test::ensureApp();
    if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
    selftest_testing::installToyAsQuick(store());
    ASSERT_TRUE(page.save(picture()));
    server.script("/translate", {LoopbackHttpServer::Step::serve(R"({"translatedText": "peace to all"})")});
    home.seedDefaults({{"translationServerURL", platform::DefaultsValue(server.baseURL())}});
  }

  std::filesystem::path store() const { return folder.path() / "models"; }
  std::filesystem::path picture() const { return folder.path() / "page.png"; }

  Outcome run(Lines arguments, const TestDesktop& where) const {
    Launch launch;
    launch.arguments = {"--models-dir", store().string()};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    return selftest_testing::run(launch, home, where);
  }

  // Runs until the first line starts with `start` (a window is exposed a
  // little before it is drawn), at most 60 s; hands back the last run.
  Outcome runUntilFirstLine(const Lines& arguments, const std::string& start) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      Outcome outcome = run(arguments, desktop);
      const bool done = !outcome.lines.empty() && outcome.lines.front().starts_with(start);
      if (done || outcome.overran || std::chrono::steady_clock::now() > deadline) return outcome;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }

  TestDesktop desktop{TestDesktop::Kind::xServer};
  PrivateHome home;
  platform::testing::TestFolder folder;
  selftest_testing::ToyPage page;
  LoopbackHttpServer server;
};

const char* const kReadLine =
    "read 8 characters, 7 Hebrew letters, frame [0-9]+,[0-9]+ [0-9]+x[0-9]+, picture [0-9]+ ms, [0-9]+ ms in all";

TEST_F(PictureProbesExecutable, ReadsTheToyWordsOnScreen) {
  FixtureApplication application;
  // The whole screen, so that every picture taken around a point shows it.
  ASSERT_TRUE(application.start(desktop.environment(), "hovra_picture_page",
                                layoutWith(0, 0, 1024, kScreenHeight, picture())));
  const auto area = areaOf(application, "page");
  ASSERT_TRUE(area.has_value()) << testing::PrintToString(application.heard);
  // The middle of the first word, in points from the bottom left.
  const std::string x = std::to_string(area->x + 60);
  const std::string y = std::to_string(kScreenHeight - (area->y + 20));

  {
    SCOPED_TRACE("the read line alone");
    const Outcome outcome = runUntilFirstLine({"--probe-picture", x, y}, "read ");
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 1u) << testing::PrintToString(outcome.lines);
    EXPECT_THAT(outcome.lines[0], MatchesRegex(kReadLine));
  }
  {
    SCOPED_TRACE("with the text and its translation");
    const Outcome outcome = run({"--probe-picture", x, y, "--show", "--translate"}, desktop);
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 3u) << testing::PrintToString(outcome.lines);
    EXPECT_THAT(outcome.lines[0], MatchesRegex(kReadLine));
    EXPECT_EQ(outcome.lines[1], page.lines[0]);
    EXPECT_EQ(outcome.lines[2], "in English: peace to all");
    EXPECT_EQ(server.requestsFor("/translate").size(), 1u);
  }
  {
    SCOPED_TRACE("a blank spot far from the words");
    const Outcome outcome = run({"--probe-picture", "1000", "100"}, desktop);
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 1u) << testing::PrintToString(outcome.lines);
    EXPECT_THAT(outcome.lines[0],
                MatchesRegex("nothing read at 1000,100 \\(picture [0-9]+ ms, [0-9]+ ms in all\\)"));
  }
}

TEST_F(PictureProbesExecutable, WithoutAnXServerTheProbesAreSkipped) {
  const TestDesktop none(TestDesktop::Kind::none);
  FixtureApplication application;
  ASSERT_TRUE(application.start(desktop.environment(), "hovra_picture_small",
                                layoutWith(40, 40, 300, 300, picture())));
  struct Case {
    const char* name;
    Lines arguments;
    std::string line;
  };
  const std::vector<Case> cases{
      {"a point", {"--probe-picture", "10", "20"}, "picture probe: SKIPPED (no X server)"},
      {"a point that cannot print",
       {"--probe-picture", "1e300", "20"},
       "point refused: 1e300,20 (coordinates must be finite and within the 64-bit whole-number range)"},
      {"a running application", {"--probe-picture-window", "hovra_picture_small"},
       "hovra_picture_small: SKIPPED (no X server)"},
      {"an application not running", {"--probe-picture-window", "hovra_picture_nobody"},
       "hovra_picture_nobody is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.arguments, none);
    selftest_testing::expectEndedCleanly(outcome);
    EXPECT_THAT(outcome.lines, ElementsAre(c.line));
  }
}

TEST_F(PictureProbesExecutable, WindowProbeReadsSevenPointsOfAWindowLargeEnough) {
  // Starts the test application with an empty window of that size at
  // (40, 40) and probes it.
  const auto probeWindow = [&](const std::string& name, int width, int height) {
    FixtureApplication application;
    std::ostringstream layout;
    layout << R"({"x": 40, "y": 40, "width": )" << width << R"(, "height": )" << height << R"(, "widgets": []})";
    EXPECT_TRUE(application.start(desktop.environment(), name, layout.str()));
    return run({"--probe-picture-window", name}, desktop);
  };
  {
    SCOPED_TRACE("201 by 201 points");
    const Outcome outcome = probeWindow("hovra_picture_square", 201, 201);
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 8u) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[0], "window 201x201 at 40,40");
    // The seven points, from the bottom left of the 768 points high screen.
    const Lines points{"140,677", "140,647", "140,617", "140,587", "140,557", "90,627", "190,627"};
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::string& line = outcome.lines[i + 1];
      if (line.starts_with("read ")) continue;
      EXPECT_TRUE(line.starts_with("nothing read at " + points[i] + " (")) << line;
    }
  }
  {
    SCOPED_TRACE("200 by 800 points");
    const Outcome outcome = probeWindow("hovra_picture_narrow", 200, 800);
    selftest_testing::expectEndedCleanly(outcome);
    EXPECT_THAT(outcome.lines, ElementsAre("hovra_picture_narrow has no window on screen"));
  }
  {
    // Tests running at the same time start programs of the same name on
    // X servers of their own; the one started first must not hide this one.
    SCOPED_TRACE("another process of the same name, started earlier, with no window here");
    const auto sleep = bus_testing::findProgram("sleep");
    ASSERT_TRUE(sleep);
    const std::filesystem::path twin = folder.path() / "elsewhere" / "hovra_picture_twin";
    std::filesystem::create_directories(twin.parent_path());
    std::filesystem::copy_file(*sleep, twin);
    bus_testing::ChildProcess elsewhere({twin.string(), "600"}, {{"DISPLAY", std::nullopt}});
    ASSERT_TRUE(elsewhere.started());
    const Outcome outcome = probeWindow("hovra_picture_twin", 300, 300);
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_EQ(outcome.lines[0], "window 300x300 at 40,40") << testing::PrintToString(outcome.lines);
  }
}

}  // namespace

namespace {

// With the desktop's accessibility switched on, a probe first says what the
// accessibility reader found at the point, then reads the picture.
TEST(PictureProbesWithAccessibility, TheAppTextLineComesFirst) {
  pictures_test::ensureApp();
  const TestDesktop desktop(TestDesktop::Kind::xServerAccessibility);
  if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
  const PrivateHome home;
  const platform::testing::TestFolder folder;
  selftest_testing::installToyAsQuick(folder.path() / "models");
  const selftest_testing::ToyPage page;
  ASSERT_TRUE(page.save(folder.path() / "page.png"));
  FixtureApplication application;
  ASSERT_TRUE(application.start(desktop.environment(), "hovra_picture_seen",
                                layoutWith(0, 0, 1024, kScreenHeight, folder.path() / "page.png")));
  const auto area = areaOf(application, "page");
  ASSERT_TRUE(area.has_value()) << testing::PrintToString(application.heard);

  Launch launch;
  launch.arguments = {"--models-dir", (folder.path() / "models").string(), "--probe-picture",
                      std::to_string(area->x + 60), std::to_string(kScreenHeight - (area->y + 20))};
  // The picture is drawn a little after the window shows, and under load the
  // accessibility bus may miss a first connection: tries again until both
  // halves answer, at most 75 s.
  const auto answered = [](const Lines& lines) {
    return lines.size() == 2 && lines[0].find("FAILED") == std::string::npos && lines[1].starts_with("read ");
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
  Outcome outcome;
  do {
    outcome = selftest_testing::run(launch, home, desktop);
  } while (!outcome.overran && !answered(outcome.lines) && std::chrono::steady_clock::now() < deadline);
  selftest_testing::expectEndedCleanly(outcome);
  ASSERT_EQ(outcome.lines.size(), 2u) << testing::PrintToString(outcome.lines);
  EXPECT_THAT(outcome.lines[0],
              MatchesRegex("app text: (none|[0-9]+ characters from [A-Za-z]+), picture: (none|fallback|first)"));
  EXPECT_THAT(outcome.lines[1], MatchesRegex(kReadLine));
}

}  // namespace
