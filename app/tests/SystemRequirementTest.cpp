#include "app/SystemRequirement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimModalAlerts.h"

namespace {

using SystemRequirement::Version;

TEST(SystemRequirement, ParsesOneToThreeWholeNumbers) {
  const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
      {"27", Version{27, 0, 0}},
      {"27.2", Version{27, 2, 0}},
      {"26.4.1", Version{26, 4, 1}},
      {"27..2", Version{27, 2, 0}},
      {".27.2.", Version{27, 2, 0}},
      {"9223372036854775807.0.1", Version{9223372036854775807, 0, 1}},
      {"27.2.0.1", std::nullopt},
      {"27.1.9.9", std::nullopt},
      {"27.x", std::nullopt},
      {"27.2 ", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"27.99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SystemRequirement::parseVersion(text), expected);
  }
}

TEST(SystemRequirement, ComparesNumberByNumber) {
  using List = std::vector<std::int64_t>;
  struct Case {
    List a, b;
    bool older;
  };
  const std::vector<Case> cases = {
      {{27, 1, 9}, {27, 2, 0}, true},  {{27, 2, 0}, {27, 2, 0}, false}, {{27, 2, 1}, {27, 2, 0}, false},
      {{26, 9, 9}, {27, 2, 0}, true},  {{28, 0, 0}, {27, 2, 0}, false}, {{27, 2}, {27, 2, 0}, true},
      {{27, 2, 0}, {27, 2}, false},    {{}, {27}, true},                 {{}, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemRequirement::isOlder(c.a, c.b), c.older) << ::testing::PrintToString(c.a) << " against "
                                                               << ::testing::PrintToString(c.b);
  }
}

TEST(SystemRequirement, VersionTextLeavesOutAZeroPatch) {
  EXPECT_EQ(SystemRequirement::versionText({27, 2, 0}), "27.2");
  EXPECT_EQ(SystemRequirement::versionText({26, 4, 1}), "26.4.1");
  EXPECT_EQ(SystemRequirement::versionText({27, 0, 0}), "27.0");
}

TEST(SystemRequirement, CurrentVersionTakesTheFirstPretendedOneThatParses) {
  const Version running{27, 2, 0};
  struct Case {
    std::vector<std::string> arguments;
    Version expected;
  };
  const std::vector<Case> cases = {
      {{"hovra"}, running},
      {{"hovra", "--pretend-macos", "27.1"}, {27, 1, 0}},
      {{"hovra", "--pretend-macos", "27.1", "--pretend-macos", "30"}, {27, 1, 0}},
      {{"hovra", "--pretend-macos", "27.1.9.9", "--pretend-macos", "26"}, running},
      {{"hovra", "--pretend-macos"}, running},
      {{"hovra", "--Pretend-macos", "26"}, running},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemRequirement::currentVersion(c.arguments, running), c.expected)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(SystemRequirement, AnOlderSystemIsWarnedAboutAndOnlyTryAnywayGoesOn) {
  struct Case {
    const char* name;
    int answer;
    bool goesOn;
    int opens;
    int terminates;
  };
  const std::vector<Case> cases = {
      // No software update page to open here: nothing is ever opened.
      {"Quit Hovra", 0, false, 0, 1},
      {"Try Anyway", 1, true, 0, 0},
      {"closed without a button", -1, true, 0, 0},
  };
  const std::vector<std::string> arguments{"hovra", "--pretend-macos", "26.4.1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::sim::SimModalAlerts alerts;
    alerts.answerNext(c.answer);
    int opens = 0;
    int terminates = 0;
    const SystemRequirement::Gate gate{alerts, [&] { ++opens; }, [&] { ++terminates; }};
    EXPECT_EQ(SystemRequirement::checkAtLaunch(arguments, gate, {27, 2, 0}), c.goesOn);
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(terminates, c.terminates);
    ASSERT_EQ(alerts.shown().size(), 1u);
    const platform::Alert& alert = alerts.shown()[0];
    EXPECT_EQ(alert.style, platform::AlertStyle::warning);
    EXPECT_EQ(alert.message, "Hovra needs system version 27.2 or later");
    EXPECT_EQ(alert.informativeText,
              "This computer has system version 26.4.1, which Hovra does not support: pointing at Hebrew may show "
              "nothing. Update the system, then open Hovra again.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Quit Hovra", "Try Anyway"}));
  }

  // A supported system asks nothing.
  platform::sim::SimModalAlerts alerts;
  const SystemRequirement::Gate gate{alerts, [] {}, [] {}};
  const std::vector<std::string> supported{"hovra", "--pretend-macos", "27.2.0"};
  EXPECT_TRUE(SystemRequirement::checkAtLaunch(supported, gate, {26, 0, 0}));
  EXPECT_TRUE(alerts.shown().empty());
}

}  // namespace
