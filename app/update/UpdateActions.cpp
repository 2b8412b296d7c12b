#include "app/update/UpdateActions.h"

#include "app/Preferences.h"
#include "app/update/Updater.h"
#include "platform/Log.h"

UpdaterActions::UpdaterActions(Updater& updater, Preferences& preferences, Install install)
    : updater_(updater), preferences_(preferences), install_(std::move(install)) {}

void UpdaterActions::install(const Release& release) {
  if (install_) install_(updater_, release);
}

void UpdaterActions::skip(const Release& release) { preferences_.setSkippedBuild(release.build); }

void UpdaterActions::dismissResult() { updater_.dismissResult(); }

void UpdaterActions::installAndRelaunch(Updater&, const Release& release) {
  // The one place that joins the window to the install flow: it becomes
  // updater.install(release, relaunch) when the flow is in this build.
  platform::Logger(HOVRA_BUNDLE_ID, "update")
      .error("installing " + release.version + " was asked for, but this build cannot install updates yet");
}
