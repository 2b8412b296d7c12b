#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/HotKeyCombo.h"
#include "app/Preferences.h"
#include "app/update/Updater.h"
#include "core/HebrewTranslator.h"
#include "platform/Clipboard.h"
#include "platform/Pointer.h"
#include "platform/SystemVersion.h"

class AppModel;

// One line of the menu.
struct MenuEntry {
  enum class Kind {
    text,       // a line to read, never chosen
    separator,
    toggle,     // shows a check mark while on
    button,
  };
  // What choosing the entry does.
  enum class Action {
    none,
    toggleEnabled,        // translating on and off
    translate,            // a look-up under the pointer
    copyLastTranslation,
    openSetup,
    openSettings,
    installUpdate,        // the update window, brought forward
    checkForUpdates,
    quit,
  };

  Kind kind = Kind::text;
  std::string title;
  bool enabled = true;
  bool checked = false;   // toggles only
  std::string shortcut;   // in Qt's portable form ("Ctrl+Q"); empty for none
  Action action = Action::none;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The menu behind the menu-bar icon, as a list of entries worked out from
// the model, the preferences and the updater. The entries are a pure
// function of what they show, so they can be checked without a tray.
struct MenuContent {
  // What the entries depend on.
  struct Facts {
    // Why the pointer cannot be followed, when it cannot.
    std::optional<platform::PointerError> pointerUnavailable;
    // The system version the menu names when it is older than the minimum.
    platform::SystemVersion currentVersion;
    Preferences::TriggerMode triggerMode = Preferences::TriggerMode::hover;
    std::uint64_t holdModifiers = 0;
    std::optional<HotKeyCombo> hotKey;
    bool isEnabled = true;
    bool hasLastTranslation = false;
    bool accessibilityGranted = false;
    std::optional<TranslatorStatus> translatorStatus;
    // The version of the release on offer, while one is available.
    std::optional<std::string> availableVersion;
    // Whether the updater has a feed to ask; without one no check is offered.
    bool hasUpdateFeed = true;
  };

  const AppModel& model;
  const Preferences& preferences;
  const Updater& updater;
  // The system version in force (the launch's, which "--pretend-macos" may set).
  platform::SystemVersion currentVersion;

  Facts facts() const;
  std::vector<MenuEntry> entries() const { return entries(facts()); }
  static std::vector<MenuEntry> entries(const Facts& facts);

  // The menu's second line: what makes a look-up happen.
  static std::string triggerDescription(Preferences::TriggerMode mode, std::uint64_t holdModifiers);
  // The translate command's title, with the shortcut when there is one.
  static std::string translateTitle(const std::optional<HotKeyCombo>& hotKey);
  // The line atop the menu while the pointer cannot be followed.
  static std::string pointerLine(platform::PointerError error);

  // Puts the last translation on the clipboard, when there is one.
  void copyLastTranslation(platform::Clipboard& clipboard) const;
  // Shows the update window, brought forward, and starts a check whose
  // outcome it shows.
  static void checkForUpdates(AppModel& model);
};
