#pragma once

#include <QObject>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/HotKeyCenter.h"
#include "app/HotKeyCombo.h"
#include "app/lookup/HoverMonitor.h"
#include "app/PermissionRepair.h"
#include "app/Preferences.h"
#include "app/settings/SettingsView.h"
#include "core/HebrewTranslator.h"
#include "core/TargetLanguage.h"
#include "platform/AccessibilityTrust.h"
#include "platform/ActiveApplications.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Executor.h"
#include "platform/LinkOpener.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/Pointer.h"
#include "platform/Scheduler.h"
#include "platform/ScreenCaptureService.h"
#include "platform/TranslationService.h"

class PictureModelLibrary;
class Updater;

// The centre of the application. It owns the translator and the pointer
// monitor, publishes the status the menu and the windows show (whether the
// desktop lets us read other applications, whether the translation language
// is ready, whether the shortcut was refused, whether the application starts
// at login, the last translation), applies every change of the preferences
// to the parts that depend on it, keeps the global shortcut registered and
// looks at the permission and translator status every 2 seconds. It makes,
// keeps and shows again the settings, setup and update windows.
//
// One for the life of the process, made with the application's other parts
// (AppParts); tests make their own from stand-ins. Main thread only: every answer it waits for comes back on the
// main-thread executor, and everything it leaves with a longer-lived part
// (monitor, updater, hot-key centre, timer, windows) holds it weakly.
class AppModel : public QObject {
  Q_OBJECT

 public:
  // Builds the content of a window.
  struct Views {
    std::function<std::unique_ptr<QWidget>(AppModel&, SettingsView::Pane)> settings;
    std::function<std::unique_ptr<QWidget>(AppModel&)> setup;
    // `close` closes the update window.
    std::function<std::unique_ptr<QWidget>(AppModel&, std::function<void()> close)> update;
  };
  // The application's views; the setup guide and the Pictures pane stand on
  // `pictureModels` and `screenCapture`, which must outlive every window.
  static Views standardViews(PictureModelLibrary& pictureModels, platform::ScreenCapturePermission& screenCapture);

  // What the model stands on. Everything must outlive it.
  struct Parts {
    Preferences& preferences;
    // The translator is made on it, for the stored target language.
    platform::TranslationService& translationService;
    Updater& updater;
    HotKeyCenter& hotKeys;
    platform::AccessibilityTrust& trust;
    platform::LoginItem& loginItem;
    const PermissionRepair& permissionRepair;
    // The pointer monitor's parts.
    HoverMonitor::Overlay& overlay;
    HoverMonitor::Pictures& pictures;
    HoverMonitor::Reader& reader;
    platform::Pointer& pointer;
    platform::ActiveApplications& applications;
    const platform::Clock& clock;
    platform::Scheduler& scheduler;  // main-thread timers
    platform::Executor& mainThread;
    // Opens the links the windows show.
    platform::LinkOpener& links;
    // The application's defaults: the bookkeeping of the login default and
    // of a relaunch after an update.
    platform::DefaultsStore& defaults;
    // The picture-model library's refresh, and the picture reader's release
    // of its reading engine.
    std::function<void()> refreshPictureModels;
    std::function<void()> releasePictureEngine;
    // Where the running application lies, and $HOME: the login default
    // applies only inside ~/Applications.
    std::filesystem::path bundlePath;
    std::optional<std::string> home;
    Views views;
  };

  // How often the status is looked at again.
  static constexpr platform::Duration pollInterval = std::chrono::seconds(2);
  // The bookkeeping keys.
  static constexpr const char* didApplyLoginDefaultKey = "didApplyLoginDefault";
  static constexpr const char* reopenedAfterUpdateKey = "reopenedAfterUpdate";
  // The windows' titles.
  static constexpr const char* settingsTitle = "Hovra Settings";
  static constexpr const char* setupTitle = "Welcome to Hovra";
  static constexpr const char* updateTitle = "Hovra Update";

  explicit AppModel(Parts parts, QObject* parent = nullptr);
  ~AppModel() override;

  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  Preferences& preferences() const { return preferences_; }
  Updater& updater() const { return updater_; }
  HebrewTranslator& translator() const { return *translator_; }
  HoverMonitor& monitor() const { return *monitor_; }
  const PermissionRepair& permissionRepair() const { return permissionRepair_; }
  // The desktop's login item of the application.
  platform::LoginItem& loginItem() const { return loginItem_; }
  platform::AccessibilityTrust& trust() const { return trust_; }
  // The machine's translation service (the setup guide asks it for language
  // packs) and the executor of the main thread, where answers are wanted.
  platform::TranslationService& translationService() const { return translationService_; }
  platform::Executor& mainThread() const { return mainThread_; }
  // The clock and the link opener the windows use.
  const platform::Clock& clock() const { return clock_; }
  platform::LinkOpener& links() const { return links_; }

  // Published; each change is signalled.
  bool accessibilityGranted() const { return accessibilityGranted_; }
  // None until first asked.
  std::optional<TranslatorStatus> translatorStatus() const { return translatorStatus_; }
  bool shortcutUnavailable() const { return shortcutUnavailable_; }
  bool opensAtLogin() const { return opensAtLogin_; }
  const std::optional<std::string>& lastTranslation() const { return lastTranslation_; }

  // The windows, none until first opened; closing one only hides it.
  QWidget* settingsWindow() const { return settingsWindow_.get(); }
  QWidget* setupWindow() const { return setupWindow_.get(); }
  QWidget* updateWindow() const { return updateWindow_.get(); }

  // The start of a normal launch, once: status, preferences, login default,
  // monitor, updater, the shortcut's handler, the setup decision and the
  // status timer.
  void start();
  bool isStarted() const { return started_; }

  // Hands the preferences to the overlay, the monitor, the translator, the
  // picture reader and the shortcut, each only on a change.
  void applyPreferences();
  // Hands the stored target language to the monitor and, when it is not the
  // one applied last, retargets the translator and refreshes its status on
  // a later pass: true then, and `done` runs once that status is published.
  // False, and `done` never runs, when that language was applied already.
  bool applyTargetLanguage(std::function<void()> done = {});
  // Turns the login item on once, at the first launch from ~/Applications.
  void applyLoginDefault();
  void setOpensAtLogin(bool on);
  // Asks the desktop for the accessibility permission and opens its settings page.
  void requestAccessibility();
  // Asks the translator for its status and publishes it; `done`, when given,
  // runs on the main thread once it is published.
  void refreshTranslatorStatus(std::function<void()> done = {});
  // The permission again, then the translator's status.
  void refreshStatus(std::function<void()> done = {});
  // One beat of the status timer.
  void pollStatus();
  // A look-up at the pointer that stays until the pointer leaves it; nothing
  // while translating is switched off.
  void translateUnderPointer();

  // The global shortcut given back to the desktop while a shortcut recorder
  // listens, and taken again after; the outcome of taking it again is
  // published like that of any registration.
  void suspendShortcut();
  void resumeShortcut();

  // The settings window: with a pane, a new window at that pane in place of
  // any open one; without, the open one as it is (or a new one at the first
  // pane). Brought forward with the application.
  void openSettings(std::optional<SettingsView::Pane> pane = std::nullopt);
  void openSetup();
  // The update window; without `activate` it comes up without taking the
  // focus from the application the user works in.
  void openUpdate(bool activate);
  // Applies the preferences after each change of them, on the next pass of
  // the event loop.
  void observePreferences();

 signals:
  void accessibilityGrantedChanged();
  void translatorStatusChanged();
  void shortcutUnavailableChanged();
  void opensAtLoginChanged();
  void lastTranslationChanged();

 private:
  void republishTrust();
  void publishShortcutOutcome(bool registered);
  void setTranslatorStatus(TranslatorStatus status);
  // Runs `work` on the main thread later, while the model exists.
  void post(std::function<void(AppModel&)> work);

  Preferences& preferences_;
  platform::TranslationService& translationService_;
  Updater& updater_;
  HotKeyCenter& hotKeys_;
  platform::AccessibilityTrust& trust_;
  platform::LoginItem& loginItem_;
  const PermissionRepair& permissionRepair_;
  platform::Scheduler& scheduler_;
  platform::Executor& mainThread_;
  const platform::Clock& clock_;
  platform::LinkOpener& links_;
  platform::DefaultsStore& defaults_;
  std::function<void()> refreshPictureModels_;
  std::function<void()> releasePictureEngine_;
  std::filesystem::path bundlePath_;
  std::optional<std::string> home_;
  Views views_;
  platform::Logger log_;

  std::unique_ptr<HebrewTranslator> translator_;
  std::unique_ptr<HoverMonitor> monitor_;

  bool accessibilityGranted_ = false;
  std::optional<TranslatorStatus> translatorStatus_;
  bool shortcutUnavailable_ = false;
  bool opensAtLogin_ = false;
  std::optional<std::string> lastTranslation_;

  bool started_ = false;
  bool observing_ = false;
  std::optional<platform::TimerId> statusTimer_;
  // A refresh the poll started and the translator has not answered yet.
  bool pollRefreshPending_ = false;
  std::optional<HotKeyCombo> registeredHotKey_;
  std::string appliedPictureModelID_;
  TargetLanguage appliedTargetLanguage_;

  std::unique_ptr<QWidget> settingsWindow_;
  std::unique_ptr<QWidget> setupWindow_;
  std::unique_ptr<QWidget> updateWindow_;
};
