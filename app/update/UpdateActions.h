#pragma once

#include <functional>

#include "app/update/core/Release.h"

class Preferences;
class Updater;

// What the update window's buttons ask of the self-update. The window
// talks to the updater only through this, so that tests can put a recorder
// in its place.
class UpdateActions {
 public:
  virtual ~UpdateActions() = default;

  // Downloads `release`, checks it, swaps it in and reopens the application.
  virtual void install(const Release& release) = 0;
  // Stops announcing the release's build ("Skip This Version").
  virtual void skip(const Release& release) = 0;
  // Clears a shown result (Updater::dismissResult).
  virtual void dismissResult() = 0;
};

// The actions on the application's updater and preferences.
class UpdaterActions final : public UpdateActions {
 public:
  // Runs the install flow with a relaunch at its end.
  using Install = std::function<void(Updater& updater, const Release& release)>;

  UpdaterActions(Updater& updater, Preferences& preferences, Install install = installAndRelaunch);

  void install(const Release& release) override;
  void skip(const Release& release) override;
  void dismissResult() override;

  // The install flow of the updater, asked to reopen the new build.
  static void installAndRelaunch(Updater& updater, const Release& release);

 private:
  Updater& updater_;
  Preferences& preferences_;
  Install install_;
};
