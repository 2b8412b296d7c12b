#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/settings/SettingsView.h"

class AppModel;

// The launch of the application, once the Qt application runs: the
// self-tests get the first look at the command line; then this becomes the
// one running instance (or hands its arguments to the one that runs and
// stops), shows its menu, passes the minimum-system gate, may move into the
// applications folder, repairs stale permissions, starts the model, keeps
// its entry in the desktop's menu and opens the settings window when
// "--settings" asks for it.
class AppDelegate {
 public:
  // The steps, each of which may stop the launch.
  struct Steps {
    // True when a self-test took the process over.
    std::function<bool()> runSelfTest;
    // True when this is the one running instance; false when the arguments
    // went to the running one (or it did not answer) and this one ends.
    std::function<bool()> claimInstance;
    // Puts the menu on the desktop.
    std::function<void()> showMenu;
    // False when the launch must not go on on this system.
    std::function<bool()> checkSystem;
    // True when the application moved itself and reopens from there.
    std::function<bool()> offerMove;
    std::function<void()> repairPermissions;
    // Once the model has started: tells the desktop where the application
    // is (its menu entry and icon).
    std::function<void()> tellDesktop;
    // Runs once the model has started.
    std::function<void()> afterStart;
  };

  // How far the launch went.
  enum class Outcome { selfTest, otherInstance, stoppedAtGate, moved, started };

  AppDelegate(AppModel& model, std::vector<std::string> arguments, Steps steps);

  Outcome applicationDidFinishLaunching();

  // Another launch's arguments, handed over: the settings window opens, at
  // the pane "--settings" names when it names one.
  void handOver(std::span<const std::string> arguments);

  // What "--settings" asks for.
  struct SettingsRequest {
    // Whether the arguments hold "--settings" (exactly so written).
    bool asked = false;
    // The pane named by the argument after the first one, in any letter case.
    std::optional<SettingsView::Pane> pane;

    friend bool operator==(const SettingsRequest&, const SettingsRequest&) = default;
  };
  static SettingsRequest settingsRequest(std::span<const std::string> arguments);

 private:
  AppModel& model_;
  std::vector<std::string> arguments_;
  Steps steps_;
};
