/*
 * Carries the update window's requests to the updater and the preferences; installing goes through
 * a replaceable function that by default asks the updater to relaunch afterwards.
 */
#include "app/update/UpdateActions.h"

#include "app/Preferences.h"
#include "app/update/Updater.h"

UpdaterActions::UpdaterActions(Updater& updater, Preferences& preferences, Install install)
    : updater_(updater), preferences_(preferences), install_(std::move(install)) {}

void UpdaterActions::install(const Release& release) {
  // Calling an empty function would throw, so the request is dropped instead.
  if (install_) install_(updater_, release);
}

void UpdaterActions::skip(const Release& release) { preferences_.setSkippedBuild(release.build); }

void UpdaterActions::dismissResult() { updater_.dismissResult(); }

void UpdaterActions::installAndRelaunch(Updater& updater, const Release& release) {
  updater.install(release, true);
}
