#pragma once

// Test support for the application model: the model on stand-ins and
// simulated backends, in virtual time, with the real translator, updater and
// hot-key centre on top of simulated services.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppModel.h"
#include "app/settings/SettingsView.h"
#include "app/lookup/tests/HoverMonitorHarness.h"
#include "app/tests/PermissionRepairMachine.h"
#include "app/update/UpdateView.h"
#include "app/update/Updater.h"
#include "platform/sim/SimGlobalHotKeys.h"
#include "platform/sim/SimLinkOpener.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimPermissions.h"

namespace model_testing {

using namespace std::chrono_literals;

// Windows need a GUI application; it is never destroyed (at exit it would
// outlive Qt's own globals). False, with a failure, when another test of the
// process made a non-GUI one first.
inline bool ensureGuiApplication() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "hovra-model-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    ADD_FAILURE() << "another test made a non-GUI application in this process";
    return false;
  }
  return true;
}

inline const std::string kHome = "/home/dana";
inline const std::string kInstalled = "/home/dana/Applications/Hovra.app";
inline const std::string kDownloaded = "/home/dana/Downloads/Hovra.app";

// The application's windows without its picture-model library: the setup
// window holds an empty view and the Pictures pane an empty column; their
// own tests bring them over a library of their own.
inline AppModel::Views standInViews() {
  return AppModel::Views{
      .settings = [](AppModel& model, SettingsView::Pane pane) -> std::unique_ptr<QWidget> {
        return std::make_unique<SettingsView>(model, model.preferences(), pane);
      },
      .setup = [](AppModel&) { return std::make_unique<QWidget>(); },
      .update = [](AppModel& model, std::function<void()> close) -> std::unique_ptr<QWidget> {
        return std::make_unique<UpdateView>(model.updater(), model.preferences(), std::move(close));
      },
  };
}

// The model's world. Made ready for a normal start: trusted, English
// installed, setup completed; tests change what they look at before make().
struct ModelRig {
  ModelRig() {
    ensureGuiApplication();
    preferences.setHasCompletedSetup(true);
    preferences.setTargetLanguage(TargetLanguage::english);
    QCoreApplication::processEvents();
    for (const char* target : {"en", "ru", "fr"}) service.setPack(target, platform::sim::LanguagePack::installed);
    trust.setTrusted(true);
  }

  ~ModelRig() {
    model.reset();
    service.setHolding(false);
    service.releaseAll();
  }

  AppModel& make() {
    model = std::make_unique<AppModel>(AppModel::Parts{
        .preferences = preferences,
        .translationService = service,
        .updater = updater,
        .hotKeys = hotKeys,
        .trust = trust,
        .loginItem = loginItem,
        .permissionRepair = repair,
        .overlay = overlay,
        .pictures = pictures,
        .reader = reader,
        .pointer = pointer,
        .applications = applications,
        .clock = clock,
        .scheduler = scheduler,
        .mainThread = mainThread,
        .links = links,
        .defaults = defaults,
        .refreshPictureModels = [this] { ++pictureRefreshes; },
        .releasePictureEngine = [this] { ++engineReleases; },
        .bundlePath = bundle,
        .home = kHome,
        .views = views,
    });
    return *model;
  }

  // Makes and starts the model, then lets its start task end (the
  // translator's first answer in).
  AppModel& started() {
    make().start();
    EXPECT_TRUE(settleUntil([&] { return model->translatorStatus().has_value(); }));
    return *model;
  }

  // Runs what waits on the main thread (the executor's work and Qt's queued
  // notices) until nothing is left.
  void settle() {
    for (int round = 0; round < 100; ++round) {
      QCoreApplication::processEvents();
      if (mainThread.runPending() == 0) {
        QCoreApplication::processEvents();
        if (mainThread.queuedCount() == 0) return;
      }
    }
  }

  // Runs main-thread work until `done`, waiting for the translator's worker.
  bool settleUntil(const std::function<bool()>& done) {
    const bool reached = mainThread.runUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        20s);
    settle();
    return reached;
  }

  // Moves virtual time on, firing timers and running what they post.
  void advance(platform::Duration step) {
    hover_testing::advanceInOrder(clock, scheduler, step, [this] { settle(); });
  }

  // The availability questions the translation service was asked.
  std::size_t statusQuestions() const {
    std::size_t n = 0;
    for (const auto& call : service.calls()) n += call.kind == platform::sim::TranslationCall::Kind::availability;
    return n;
  }

  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  permission_testing::Machine machine;
  platform::MemoryDefaultsStore defaults;
  Preferences preferences{defaults, hover_testing::englishOnly()};
  platform::sim::SimTranslationService service;
  // The updater's fetches wait for an answer that never comes.
  std::deque<Updater::FetchDone> fetches;
  Updater updater{Updater::Environment{
      .preferences = preferences,
      .defaults = defaults,
      .clock = clock,
      .scheduler = scheduler,
      .mainThread = mainThread,
      .feed = {},
      .feedHost = "",
      .running = {10, "1.3"},
      .fetch = [this](Updater::FetchDone done) { fetches.push_back(std::move(done)); },
  }};
  platform::sim::SimGlobalHotKeys keys;
  HotKeyCenter hotKeys{keys, mainThread};
  platform::sim::SimAccessibilityTrust trust;
  platform::sim::SimLoginItem loginItem;
  PermissionRepair repair = machine.repair();
  hover_testing::StandInOverlay overlay;
  hover_testing::StandInPictures pictures;
  hover_testing::StandInReader reader;
  platform::sim::SimPointer pointer;
  platform::sim::SimActiveApplications applications;
  platform::sim::SimLinkOpener links;
  std::filesystem::path bundle = kDownloaded;
  int pictureRefreshes = 0;
  int engineReleases = 0;
  // What the model's windows show; a test may put its own views in before
  // make().
  AppModel::Views views = standInViews();
  std::unique_ptr<AppModel> model;
};

}  // namespace model_testing
