#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/HotKeyCombo.h"
#include "app/PlateStyle.h"
#include "core/TargetLanguage.h"
#include "platform/DefaultsStore.h"

// The one settings object of the application. Each setting is read from the
// user defaults once, when the object is made, and written back under its own
// key at every assignment (also of an unchanged value). Main thread only.
//
// Observers learn of changes in two ways: the signal of each setting, sent
// right after a change of its value, for views bound to one setting; and
// willChange(), queued at every assignment and so delivered on the next pass
// of the event loop, when the new values are in place.
class Preferences : public QObject {
  Q_OBJECT

 public:
  enum class TriggerMode { holdKey, hover };
  // holdKey, hover.
  static std::span<const TriggerMode> allTriggerModes();
  // "holdKey" or "hover".
  static std::string_view rawValue(TriggerMode mode);
  // The mode with exactly this raw value, or nothing.
  static std::optional<TriggerMode> triggerModeFromRawValue(std::string_view raw);

  // Reads every setting from `defaults`, which must outlive the object.
  // `preferredLanguages` (the user's languages, most preferred first) decide
  // the target language when none is stored and setup was never completed.
  Preferences(platform::DefaultsStore& defaults, std::span<const std::string> preferredLanguages,
              QObject* parent = nullptr);

  // The user-defaults domain of the application, kept in its JSON file. Every
  // part that stores values uses this one object, so that no write is lost.
  static platform::DefaultsStore& standardDefaults();

  platform::DefaultsStore& defaults() const { return defaults_; }

  bool isEnabled() const { return isEnabled_; }
  TriggerMode triggerMode() const { return triggerMode_; }
  std::uint64_t holdModifiers() const { return holdModifiers_; }
  double holdDelay() const { return holdDelay_; }    // seconds
  double hoverDelay() const { return hoverDelay_; }  // seconds
  const std::optional<HotKeyCombo>& hotKey() const { return hotKey_; }
  const std::string& themeID() const { return themeID_; }
  double textSize() const { return textSize_; }  // points
  bool showRing() const { return showRing_; }
  bool showTerms() const { return showTerms_; }
  bool hasCompletedSetup() const { return hasCompletedSetup_; }
  bool readsPictures() const { return readsPictures_; }
  const std::string& pictureModelID() const { return pictureModelID_; }
  bool checksForUpdates() const { return checksForUpdates_; }
  std::int64_t skippedBuild() const { return skippedBuild_; }
  TargetLanguage targetLanguage() const { return targetLanguage_; }

  void setIsEnabled(bool value);
  void setTriggerMode(TriggerMode value);
  void setHoldModifiers(std::uint64_t value);
  void setHoldDelay(double value);
  void setHoverDelay(double value);
  void setHotKey(std::optional<HotKeyCombo> value);
  void setThemeID(std::string value);
  void setTextSize(double value);
  void setShowRing(bool value);
  void setShowTerms(bool value);
  void setHasCompletedSetup(bool value);
  void setReadsPictures(bool value);
  void setPictureModelID(std::string value);
  void setChecksForUpdates(bool value);
  void setSkippedBuild(std::int64_t value);
  void setTargetLanguage(TargetLanguage value);

  // The plate's look from the theme (an unknown id gives the default theme),
  // the text size and the two switches.
  PlateStyle plateStyle() const;

  // The modifier keys in the flags as Linux desktops name them, in the order
  // Fn, Ctrl, Alt, Shift, Super, joined by "+" ("Ctrl+Alt"); other bits are
  // ignored.
  static std::string modifierNames(std::uint64_t flags);

 signals:
  void willChange();

  void isEnabledChanged();
  void triggerModeChanged();
  void holdModifiersChanged();
  void holdDelayChanged();
  void hoverDelayChanged();
  void hotKeyChanged();
  void themeIDChanged();
  void textSizeChanged();
  void showRingChanged();
  void showTermsChanged();
  void hasCompletedSetupChanged();
  void readsPicturesChanged();
  void pictureModelIDChanged();
  void checksForUpdatesChanged();
  void skippedBuildChanged();
  void targetLanguageChanged();

 private:
  // Queues the notice, stores the value, writes it and signals a change.
  template <class T, class Write>
  void assign(T& field, T value, Write write, void (Preferences::*changed)());

  platform::DefaultsStore& defaults_;
  bool isEnabled_;
  TriggerMode triggerMode_;
  std::uint64_t holdModifiers_;
  double holdDelay_;
  double hoverDelay_;
  std::optional<HotKeyCombo> hotKey_;
  std::string themeID_;
  double textSize_;
  bool showRing_;
  bool showTerms_;
  bool hasCompletedSetup_;
  bool readsPictures_;
  std::string pictureModelID_;
  bool checksForUpdates_;
  std::int64_t skippedBuild_;
  TargetLanguage targetLanguage_ = TargetLanguage::english;
};
