#include "app/AppDelegate.h"

#include <algorithm>
#include <cctype>

#include "app/AppModel.h"
#include "platform/ProcessStarter.h"

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

AppDelegate::AppDelegate(AppModel& model, std::vector<std::string> arguments, Steps steps)
    : model_(model), arguments_(std::move(arguments)), steps_(std::move(steps)) {}

AppDelegate::Outcome AppDelegate::applicationDidFinishLaunching() {
  if (steps_.runSelfTest && steps_.runSelfTest()) return Outcome::selfTest;
  if (steps_.claimInstance && !steps_.claimInstance()) return Outcome::otherInstance;
  if (steps_.showMenu) steps_.showMenu();
  if (steps_.checkSystem && !steps_.checkSystem()) return Outcome::stoppedAtGate;
  if (steps_.offerMove && steps_.offerMove()) return Outcome::moved;
  if (steps_.repairPermissions) steps_.repairPermissions();
  model_.start();
  // A build just swapped in tells the waiter that reopened it that it runs,
  // so the previous build is not put back.
  platform::confirmLaunch();
  if (steps_.tellDesktop) steps_.tellDesktop();
  if (steps_.afterStart) steps_.afterStart();
  if (const SettingsRequest request = settingsRequest(arguments_); request.asked) model_.openSettings(request.pane);
  return Outcome::started;
}

void AppDelegate::handOver(std::span<const std::string> arguments) {
  model_.openSettings(settingsRequest(arguments).pane);
}

AppDelegate::SettingsRequest AppDelegate::settingsRequest(std::span<const std::string> arguments) {
  const auto option = std::ranges::find(arguments, "--settings");
  if (option == arguments.end()) return {};
  const std::string word = option + 1 == arguments.end() ? std::string() : lowered(*(option + 1));
  for (const SettingsView::Pane pane : SettingsView::allPanes()) {
    if (lowered(SettingsView::rawValue(pane)) == word) return {true, pane};
  }
  return {true, std::nullopt};
}
