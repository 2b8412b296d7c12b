#include "app/AppDelegate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/MenuContent.h"
#include "app/SystemRequirement.h"
#include "app/tests/AppModelRig.h"
#include "platform/ProcessStarter.h"
#include "platform/sim/SimModalAlerts.h"

namespace {

using model_testing::ModelRig;
using Outcome = AppDelegate::Outcome;
using Pane = SettingsView::Pane;

TEST(AppDelegate, SettingsRequestReadsTheWordAfterTheFirstSettingsOption) {
  using Request = AppDelegate::SettingsRequest;
  const Request none{false, std::nullopt};
  const Request noPane{true, std::nullopt};
  const auto at = [](Pane pane) { return Request{true, pane}; };
  struct Case {
    std::vector<std::string> arguments;
    Request expected;
  };
  const std::vector<Case> cases = {
      {{"hovra"}, none},
      {{"hovra", "--settings"}, noPane},
      {{"hovra", "--settings", "aBoUt"}, at(Pane::about)},
      {{"hovra", "--settings", "GENERAL"}, at(Pane::general)},
      {{"hovra", "--settings", "Pictures", "--settings", "about"}, at(Pane::pictures)},
      {{"hovra", "--settings", "abo"}, noPane},
      {{"hovra", "--settings", "setup"}, noPane},
      {{"hovra", "--settings", ""}, noPane},
      {{"hovra", "--Settings", "about"}, none},
      {{"hovra", "--settings", "--settings", "trigger"}, noPane},
  };
  for (const Case& c : cases) {
    const Request got = AppDelegate::settingsRequest(c.arguments);
    EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.arguments);
  }
}

// One launch on the simulated desktop: the real gate with scripted answers,
// the other steps noted.
struct Launch {
  ModelRig rig;
  platform::sim::SimModalAlerts alerts;
  std::vector<std::string> steps;
  int terminations = 0;
  bool selfTestTakesOver = false;

  Outcome run(std::vector<std::string> arguments) {
    AppModel& model = rig.make();
    AppDelegate delegate(model, arguments,
                         AppDelegate::Steps{
                             .runSelfTest = [&] {
                               steps.push_back("self-test");
                               return selfTestTakesOver;
                             },
                             .claimInstance = [&] {
                               steps.push_back("instance");
                               return true;
                             },
                             .showMenu = [&] { steps.push_back("menu"); },
                             .checkSystem = [&, arguments] {
                               steps.push_back("gate");
                               return SystemRequirement::checkAtLaunch(
                                   arguments, {alerts, [] {}, [&] { ++terminations; }}, {27, 2, 0});
                             },
                             .offerMove = [&] {
                               steps.push_back("move");
                               return false;
                             },
                             .repairPermissions = [&] { steps.push_back("repair"); },
                             .tellDesktop = [&] { steps.push_back("desktop"); },
                             .afterStart = [&] { steps.push_back("after start"); },
                         });
    const Outcome outcome = delegate.applicationDidFinishLaunching();
    rig.settle();
    return outcome;
  }
};

std::optional<Pane> paneShown(const AppModel& model) {
  if (!model.settingsWindow() || !model.settingsWindow()->isVisible()) return std::nullopt;
  return model.settingsWindow()->findChild<SettingsView*>()->pane();
}

TEST(AppDelegate, LaunchRunsItsStepsInOrderAndStopsWhereOneSaysSo) {
  const std::vector<std::string> all = {"self-test", "instance", "menu", "gate", "move", "repair", "desktop", "after start"};
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool selfTest = false;
    std::optional<int> gateAnswer;
    Outcome outcome;
    std::vector<std::string> steps;
    bool alert = false;
    std::optional<Pane> settings = std::nullopt;
    bool settingsOpen = false;
  };
  const std::vector<Case> cases = {
      {"plain", {"hovra"}, false, {}, Outcome::started, all},
      {"self-test option", {"hovra", "--selftest", "--pretend-macos", "26"}, true, {}, Outcome::selfTest, {"self-test"}},
      {"settings last", {"hovra", "--settings"}, false, {}, Outcome::started, all, false, Pane::trigger, true},
      {"settings at aBoUt", {"hovra", "--settings", "aBoUt"}, false, {}, Outcome::started, all, false, Pane::about, true},
      {"settings at an unknown word", {"hovra", "--settings", "colours"}, false, {}, Outcome::started, all, false,
       Pane::trigger, true},
      {"older system, Try Anyway", {"hovra", "--pretend-macos", "27.1"}, false, 1, Outcome::started, all, true},
      {"older system, Quit Hovra", {"hovra", "--pretend-macos", "27.1"}, false, 0, Outcome::stoppedAtGate,
       {"self-test", "instance", "menu", "gate"}, true},
      {"the minimum itself", {"hovra", "--pretend-macos", "27.2.0"}, false, {}, Outcome::started, all},
      {"a version of four numbers is ignored", {"hovra", "--pretend-macos", "27.1.9.9"}, false, {}, Outcome::started,
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.selfTestTakesOver = c.selfTest;
    if (c.gateAnswer) launch.alerts.answerNext(*c.gateAnswer);
    EXPECT_EQ(launch.run(c.arguments), c.outcome);
    EXPECT_EQ(launch.steps, c.steps);
    EXPECT_EQ(launch.alerts.shown().size(), c.alert ? 1u : 0u);
    AppModel& model = *launch.rig.model;
    EXPECT_EQ(model.isStarted(), c.outcome == Outcome::started);
    EXPECT_EQ(paneShown(model), c.settingsOpen ? c.settings : std::nullopt);
    EXPECT_EQ(launch.terminations, c.outcome == Outcome::stoppedAtGate ? 1 : 0);
  }
}

TEST(AppDelegate, TryAnywayKeepsTheUnsupportedLineAtopTheMenu) {
  Launch launch;
  launch.alerts.answerNext(1);
  const std::vector<std::string> arguments{"hovra", "--pretend-macos", "27.1"};
  ASSERT_EQ(launch.run(arguments), Outcome::started);
  const MenuContent content{*launch.rig.model, launch.rig.preferences, launch.rig.updater,
                            SystemRequirement::currentVersion(arguments, {27, 2, 0})};
  const auto entries = content.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().title, "System version 27.1 is not supported. Update to 27.2 or later.");
}

TEST(AppDelegate, HandedOverArgumentsOpenTheSettings) {
  Launch launch;
  ASSERT_EQ(launch.run({"hovra"}), Outcome::started);
  AppModel& model = *launch.rig.model;
  AppDelegate delegate(model, {}, {});
  delegate.handOver(std::vector<std::string>{"hovra"});
  EXPECT_EQ(paneShown(model), Pane::trigger);
  delegate.handOver(std::vector<std::string>{"hovra", "--settings", "pictures"});
  EXPECT_EQ(paneShown(model), Pane::pictures);
  // Without a pane the open window stays at its own.
  delegate.handOver(std::vector<std::string>{"hovra", "--settings", "nonsense"});
  EXPECT_EQ(paneShown(model), Pane::pictures);
}


// A build reopened after an update tells its waiter that it is up only once
// the application model has started; a launch that stops earlier says nothing.
TEST(AppDelegate, ConfirmsTheStartToTheReopenWaiterOnceTheModelRuns) {
  struct Case {
    const char* name;
    std::optional<int> gateAnswer;
    bool confirmed;
  };
  for (const Case& c : {Case{"started", std::nullopt, true}, Case{"stopped at the gate", 0, false}}) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::setenv("HOVRA_LAUNCH_CONFIRM_FD", std::to_string(ends[1]).c_str(), 1);
    platform::takeLaunchConfirmation();
    Launch launch;
    if (c.gateAnswer) launch.alerts.answerNext(*c.gateAnswer);
    launch.run(c.gateAnswer ? std::vector<std::string>{"hovra", "--pretend-macos", "27.1"}
                            : std::vector<std::string>{"hovra"});
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1) == 1, c.confirmed);
    // Whatever was not sent is dropped, so the next case starts afresh.
    if (!c.confirmed) platform::confirmLaunch();
    ::close(ends[0]);
  }
}

}  // namespace
