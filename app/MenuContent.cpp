#include "app/MenuContent.h"

#include <QTimer>

#include "app/AppModel.h"
#include "app/SystemRequirement.h"

MenuContent::Facts MenuContent::facts() const {
  Facts f;
  f.pointerUnavailable = model.monitor().unavailable();
  f.currentVersion = currentVersion;
  f.triggerMode = preferences.triggerMode();
  f.holdModifiers = preferences.holdModifiers();
  f.hotKey = preferences.hotKey();
  f.isEnabled = preferences.isEnabled();
  f.hasLastTranslation = model.lastTranslation().has_value();
  f.accessibilityGranted = model.accessibilityGranted();
  f.translatorStatus = model.translatorStatus();
  f.hasUpdateFeed = updater.hasFeed();
  if (const auto* available = updater.state().as<Updater::State::Available>()) {
    f.availableVersion = available->release.version;
  }
  return f;
}

std::vector<MenuEntry> MenuContent::entries(const Facts& f) {
  using Kind = MenuEntry::Kind;
  using Action = MenuEntry::Action;
  const auto entry = [](Kind kind, std::string title, bool enabled, Action action = Action::none,
                        std::string shortcut = {}) {
    MenuEntry made;
    made.kind = kind;
    made.title = std::move(title);
    made.enabled = enabled;
    made.action = action;
    made.shortcut = std::move(shortcut);
    return made;
  };
  const auto text = [&](std::string title) { return entry(Kind::text, std::move(title), false); };
  const auto button = [&](std::string title, Action action, bool enabled = true, std::string shortcut = {}) {
    return entry(Kind::button, std::move(title), enabled, action, std::move(shortcut));
  };
  const MenuEntry separator = entry(Kind::separator, {}, false);

  std::vector<MenuEntry> e;
  if (f.pointerUnavailable) e.push_back(text(pointerLine(*f.pointerUnavailable)));
  if (SystemRequirement::isOlder(f.currentVersion)) {
    e.push_back(text("System version " + SystemRequirement::versionText(f.currentVersion) +
                     " is not supported. Update to 27.2 or later."));
  }
  e.push_back(text(triggerDescription(f.triggerMode, f.holdModifiers)));
  e.push_back(separator);
  MenuEntry toggle = entry(Kind::toggle, "Translate Hebrew on Screen", true, Action::toggleEnabled);
  toggle.checked = f.isEnabled;
  e.push_back(toggle);
  e.push_back(button(translateTitle(f.hotKey), Action::translate, f.isEnabled));
  e.push_back(button("Copy Last Translation", Action::copyLastTranslation, f.hasLastTranslation));
  e.push_back(separator);
  if (!f.accessibilityGranted) {
    e.push_back(button("Finish Setup: Allow Screen Reading…", Action::openSetup));
  } else if (f.translatorStatus == TranslatorStatus::needsDownload) {
    e.push_back(button("Finish Setup: Translation Server…", Action::openSetup));
  } else if (f.translatorStatus == TranslatorStatus::unsupported) {
    e.push_back(text("The translation server doesn't offer Hebrew into this language"));
  }
  e.push_back(button("Settings…", Action::openSettings, true, "Ctrl+,"));
  e.push_back(button("Setup Guide…", Action::openSetup));
  if (f.availableVersion) {
    e.push_back(button("Install Hovra " + *f.availableVersion + "…", Action::installUpdate));
  } else if (f.hasUpdateFeed) {
    e.push_back(button("Check for Updates…", Action::checkForUpdates));
  }
  e.push_back(separator);
  e.push_back(button("Quit Hovra", Action::quit, true, "Ctrl+Q"));
  return e;
}

std::string MenuContent::triggerDescription(Preferences::TriggerMode mode, std::uint64_t holdModifiers) {
  if (mode == Preferences::TriggerMode::hover) return "Rest the pointer on Hebrew to translate it";
  return "Hold " + Preferences::modifierNames(holdModifiers) + " and rest the pointer on Hebrew";
}

std::string MenuContent::translateTitle(const std::optional<HotKeyCombo>& hotKey) {
  std::string title = "Translate Under Pointer";
  if (hotKey) title += "  " + hotKey->shownName();
  return title;
}

std::string MenuContent::pointerLine(platform::PointerError error) {
  if (error == platform::PointerError::waylandSession) {
    return "Looking up text under the pointer needs an X11 session, not Wayland.";
  }
  return "Looking up text under the pointer needs an X11 display, and none was found.";
}

void MenuContent::copyLastTranslation(platform::Clipboard& clipboard) const {
  if (const auto& text = model.lastTranslation()) clipboard.setPlainText(*text);
}

void MenuContent::checkForUpdates(AppModel& model) {
  model.openUpdate(true);
  Updater& updater = model.updater();
  QTimer::singleShot(0, &updater, [&updater] { updater.check(true); });
}
