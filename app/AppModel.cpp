#include "app/AppModel.h"

#include <QPointer>

#include <utility>

#include "app/AppBundle.h"
#include "app/AppWindow.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/settings/PicturesPane.h"
#include "app/settings/SetupView.h"
#include "app/update/UpdateView.h"
#include "app/update/Updater.h"

AppModel::Views AppModel::standardViews(PictureModelLibrary& pictureModels,
                                        platform::ScreenCapturePermission& screenCapture) {
  return Views{
      .settings = [&pictureModels, &screenCapture](AppModel& model,
                                                   SettingsView::Pane pane) -> std::unique_ptr<QWidget> {
        return std::make_unique<SettingsView>(
            model, model.preferences(), pane, [&model, &pictureModels, &screenCapture] {
              return std::make_unique<PicturesPane>(model.preferences(), pictureModels, screenCapture);
            });
      },
      .setup = [&pictureModels](AppModel& model) -> std::unique_ptr<QWidget> {
        return std::make_unique<SetupView>(model, model.preferences(), pictureModels);
      },
      .update = [](AppModel& model, std::function<void()> close) -> std::unique_ptr<QWidget> {
        return std::make_unique<UpdateView>(model.updater(), model.preferences(), std::move(close));
      },
  };
}

AppModel::AppModel(Parts parts, QObject* parent)
    : QObject(parent),
      preferences_(parts.preferences),
      translationService_(parts.translationService),
      updater_(parts.updater),
      hotKeys_(parts.hotKeys),
      trust_(parts.trust),
      loginItem_(parts.loginItem),
      permissionRepair_(parts.permissionRepair),
      scheduler_(parts.scheduler),
      mainThread_(parts.mainThread),
      clock_(parts.clock),
      links_(parts.links),
      defaults_(parts.defaults),
      refreshPictureModels_(std::move(parts.refreshPictureModels)),
      releasePictureEngine_(std::move(parts.releasePictureEngine)),
      bundlePath_(std::move(parts.bundlePath)),
      home_(std::move(parts.home)),
      views_(std::move(parts.views)),
      // A failed change of the login item goes to the plain log, under no
      // component of ours.
      log_("", ""),
      translator_(std::make_unique<HebrewTranslator>(parts.preferences.targetLanguage(), parts.translationService)),
      opensAtLogin_(parts.loginItem.isEnabled()),
      appliedPictureModelID_(parts.preferences.pictureModelID()),
      appliedTargetLanguage_(parts.preferences.targetLanguage()) {
  monitor_ = std::make_unique<HoverMonitor>(HoverMonitor::Services{
      preferences_, *translator_, parts.overlay, parts.pictures, parts.reader, [&trust = trust_] {
        return trust.isTrusted();
      },
      parts.pointer, parts.applications, parts.clock, scheduler_, mainThread_});
}

AppModel::~AppModel() {
  if (statusTimer_) scheduler_.cancel(*statusTimer_);
  // The handlers hold the model weakly; taking them away keeps the long-lived
  // parts from calling into a model of a test that has gone.
  hotKeys_.onPress = nullptr;
  updater_.onFound = nullptr;
  monitor_.reset();
}

void AppModel::post(std::function<void(AppModel&)> work) {
  mainThread_.post([self = QPointer<AppModel>(this), work = std::move(work)] {
    if (self) work(*self);
  });
}

void AppModel::start() {
  if (started_) return;
  started_ = true;
  republishTrust();
  applyPreferences();
  applyLoginDefault();

  monitor_->onTranslation = [self = QPointer<AppModel>(this)](const std::string& text) {
    if (!self || self->lastTranslation_ == text) return;
    self->lastTranslation_ = text;
    emit self->lastTranslationChanged();
  };
  monitor_->start();

  updater_.onFound = [self = QPointer<AppModel>(this)](const Release&) {
    if (self) self->openUpdate(false);
  };
  updater_.start();

  if (defaults_.boolReading(reopenedAfterUpdateKey)) {
    defaults_.remove(reopenedAfterUpdateKey);
    openSettings(SettingsView::Pane::about);
  }
  // The build an update brought did not start and this one was put back.
  if (updater_.showRollBack()) openUpdate(true);

  observePreferences();

  hotKeys_.onPress = [self = QPointer<AppModel>(this)] {
    if (self) self->translateUnderPointer();
  };

  post([](AppModel& model) {
    model.refreshTranslatorStatus([self = QPointer<AppModel>(&model)] {
      if (!self) return;
      // The desktop may answer the trust question only after the start; its
      // answer by now decides, not the one it had at the start.
      self->republishTrust();
      const bool ready = self->accessibilityGranted_ && self->translatorStatus_ == TranslatorStatus::ready &&
                         self->preferences_.hasCompletedSetup();
      if (!ready) self->openSetup();
    });
  });

  statusTimer_ = scheduler_.runEvery(pollInterval, [self = QPointer<AppModel>(this)] {
    if (self) self->pollStatus();
  });
}

void AppModel::republishTrust() {
  const bool trusted = trust_.isTrusted();
  if (trusted == accessibilityGranted_) return;
  accessibilityGranted_ = trusted;
  emit accessibilityGrantedChanged();
}

void AppModel::setTranslatorStatus(TranslatorStatus status) {
  if (translatorStatus_ == status) return;
  translatorStatus_ = status;
  emit translatorStatusChanged();
}

void AppModel::applyPreferences() {
  monitor_->overlay().apply(preferences_.plateStyle());
  applyTargetLanguage();

  if (preferences_.pictureModelID() != appliedPictureModelID_) {
    appliedPictureModelID_ = preferences_.pictureModelID();
    // The next picture read builds an engine for the model now chosen.
    post([](AppModel& model) {
      if (model.releasePictureEngine_) model.releasePictureEngine_();
    });
  }

  if (preferences_.hotKey() == registeredHotKey_) return;
  registeredHotKey_ = preferences_.hotKey();
  publishShortcutOutcome(hotKeys_.registerCombo(registeredHotKey_));
}

void AppModel::suspendShortcut() { hotKeys_.suspend(); }

void AppModel::resumeShortcut() {
  // A recording that just stored a new shortcut ends before the notice of
  // that change arrives: ask for the new one, not for the one it replaces,
  // which another application may have taken meanwhile.
  if (started_ && preferences_.hotKey() != registeredHotKey_) {
    registeredHotKey_ = preferences_.hotKey();
    hotKeys_.registerCombo(registeredHotKey_);  // only remembered while suspended
  }
  publishShortcutOutcome(hotKeys_.resume());
}

void AppModel::publishShortcutOutcome(bool registered) {
  shortcutUnavailable_ = !registered;
  emit shortcutUnavailableChanged();
}

bool AppModel::applyTargetLanguage(std::function<void()> done) {
  const TargetLanguage target = preferences_.targetLanguage();
  monitor_->language = target;
  if (target == appliedTargetLanguage_) return false;
  appliedTargetLanguage_ = target;
  post([target, done = std::move(done)](AppModel& model) mutable {
    model.translator_->setTarget(target, model.mainThread_,
                                 [self = QPointer<AppModel>(&model), done = std::move(done)]() mutable {
                                   if (self) self->refreshTranslatorStatus(std::move(done));
                                 });
  });
  return true;
}

void AppModel::applyLoginDefault() {
  if (defaults_.boolReading(didApplyLoginDefaultKey)) return;
  if (!AppBundle::isInApplicationsFolder(bundlePath_, home_)) return;
  defaults_.set(didApplyLoginDefaultKey, true);
  if (!loginItem_.isEnabled()) setOpensAtLogin(true);
}

void AppModel::setOpensAtLogin(bool on) {
  const auto changed = on ? loginItem_.registerItem() : loginItem_.unregisterItem();
  if (!changed) log_.log("Hovra: could not change the login item: " + std::string(platform::describe(changed.error())));
  opensAtLogin_ = loginItem_.isEnabled();
  emit opensAtLoginChanged();
}

void AppModel::requestAccessibility() {
  trust_.requestTrust();
  trust_.openSettingsPage();
}

void AppModel::refreshTranslatorStatus(std::function<void()> done) {
  translator_->status(mainThread_, [self = QPointer<AppModel>(this), done = std::move(done)](TranslatorStatus status) {
    if (!self) return;
    self->setTranslatorStatus(status);
    if (done) done();
  });
}

void AppModel::refreshStatus(std::function<void()> done) {
  republishTrust();
  refreshTranslatorStatus(std::move(done));
}

void AppModel::pollStatus() {
  republishTrust();
  if (refreshPictureModels_) refreshPictureModels_();
  if (translatorStatus_ == TranslatorStatus::ready) return;
  // One question at a time: a service that does not answer must not gather
  // a new one every beat.
  if (pollRefreshPending_) return;
  pollRefreshPending_ = true;
  post([](AppModel& model) {
    model.refreshTranslatorStatus([self = QPointer<AppModel>(&model)] {
      if (self) self->pollRefreshPending_ = false;
    });
  });
}

void AppModel::translateUnderPointer() {
  if (!preferences_.isEnabled()) return;
  monitor_->lookUpPinned();
}

void AppModel::openSettings(std::optional<SettingsView::Pane> pane) {
  if (pane || !settingsWindow_) {
    if (settingsWindow_) {
      // The old window may be the one whose control asked for the new one.
      settingsWindow_->close();
      settingsWindow_.release()->deleteLater();
    }
    const SettingsView::Pane first = pane.value_or(SettingsView::allPanes().front());
    settingsWindow_ = makeAppWindow(settingsTitle, views_.settings(*this, first));
  }
  bringForward(*settingsWindow_, true);
}

void AppModel::openSetup() {
  if (!setupWindow_) setupWindow_ = makeAppWindow(setupTitle, views_.setup(*this));
  bringForward(*setupWindow_, true);
}

void AppModel::openUpdate(bool activate) {
  if (!updateWindow_) {
    updateWindow_ = makeAppWindow(updateTitle, views_.update(*this, [self = QPointer<AppModel>(this)] {
      if (self && self->updateWindow_) self->updateWindow_->close();
    }));
  }
  bringForward(*updateWindow_, activate);
}

void AppModel::observePreferences() {
  if (observing_) return;
  observing_ = true;
  // The notice comes on the next pass of the event loop after a change, when
  // the new values are in place.
  connect(&preferences_, &Preferences::willChange, this, &AppModel::applyPreferences);
}
