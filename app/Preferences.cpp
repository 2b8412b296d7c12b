#include "app/Preferences.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/KeyModifiers.h"

namespace {

namespace keys {
constexpr std::string_view isEnabled = "isEnabled";
constexpr std::string_view triggerMode = "triggerMode";
constexpr std::string_view holdModifiers = "holdModifiers";
constexpr std::string_view holdDelay = "holdDelay";
constexpr std::string_view hoverDelay = "hoverDelay";
constexpr std::string_view hotKey = "hotKey";
constexpr std::string_view themeID = "themeID";
constexpr std::string_view textSize = "textSize";
constexpr std::string_view showRing = "showRing";
constexpr std::string_view showTerms = "showTerms";
constexpr std::string_view hasCompletedSetup = "hasCompletedSetup";
constexpr std::string_view readsPictures = "readsPictures";
constexpr std::string_view pictureModelID = "pictureModelID";
constexpr std::string_view checksForUpdates = "checksForUpdates";
constexpr std::string_view skippedBuild = "skippedBuild";
constexpr std::string_view targetLanguage = "targetLanguage";
}  // namespace keys

constexpr std::array<Preferences::TriggerMode, 2> kTriggerModes{Preferences::TriggerMode::holdKey,
                                                                Preferences::TriggerMode::hover};

// The defaults file is the user's to edit, so a stored delay or size can be
// anything. What the settings can set stays as it is; a value beyond reason
// becomes the nearest sane one, and a value that is no number at all the
// default.
struct SaneRange {
  double low;
  double high;
};
constexpr SaneRange kDelayRange{0, 10};     // seconds; the settings offer 0.1 to 2
constexpr SaneRange kTextSizeRange{8, 40};  // points; the settings offer 13 to 19

double readNumber(const platform::DefaultsStore& defaults, std::string_view key, double fallback,
                  SaneRange range) {
  const std::optional<double> stored = defaults.doubleValue(key);
  if (!stored || std::isnan(*stored)) return fallback;
  return std::clamp(*stored, range.low, range.high);
}

constexpr std::uint64_t kHoldModifiersDefault = platform::modifiers::option;

std::uint64_t readHoldModifiers(const platform::DefaultsStore& defaults) {
  const std::optional<std::int64_t> stored = defaults.integerValue(keys::holdModifiers);
  if (!stored || *stored < 0) return kHoldModifiersDefault;
  const std::uint64_t held = static_cast<std::uint64_t>(*stored) & platform::modifiers::all;
  return held == 0 ? kHoldModifiersDefault : held;
}

std::optional<HotKeyCombo> readHotKey(const platform::DefaultsStore& defaults) {
  const std::optional<platform::Bytes> data = defaults.bytesValue(keys::hotKey);
  if (!data) return std::nullopt;
  return HotKeyCombo::fromJsonData(*data);
}

}  // namespace

std::span<const Preferences::TriggerMode> Preferences::allTriggerModes() { return kTriggerModes; }

std::string_view Preferences::rawValue(TriggerMode mode) {
  return mode == TriggerMode::holdKey ? "holdKey" : "hover";
}

std::optional<Preferences::TriggerMode> Preferences::triggerModeFromRawValue(std::string_view raw) {
  for (TriggerMode mode : kTriggerModes) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

Preferences::Preferences(platform::DefaultsStore& defaults,
                         std::span<const std::string> preferredLanguages, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      isEnabled_(defaults.boolValue(keys::isEnabled).value_or(true)),
      triggerMode_(defaults.stringValue(keys::triggerMode) == "holdKey" ? TriggerMode::holdKey
                                                                        : TriggerMode::hover),
      holdModifiers_(readHoldModifiers(defaults)),
      holdDelay_(readNumber(defaults, keys::holdDelay, 0.25, kDelayRange)),
      hoverDelay_(readNumber(defaults, keys::hoverDelay, 0.6, kDelayRange)),
      hotKey_(readHotKey(defaults)),
      themeID_(defaults.stringValue(keys::themeID).value_or(PlateTheme::enamel().id)),
      textSize_(readNumber(defaults, keys::textSize, 15, kTextSizeRange)),
      showRing_(defaults.boolValue(keys::showRing).value_or(true)),
      showTerms_(defaults.boolValue(keys::showTerms).value_or(true)),
      hasCompletedSetup_(defaults.boolReading(keys::hasCompletedSetup)),
      readsPictures_(defaults.boolValue(keys::readsPictures).value_or(true)),
      pictureModelID_(defaults.stringValue(keys::pictureModelID).value_or("")),
      checksForUpdates_(defaults.boolValue(keys::checksForUpdates).value_or(true)),
      skippedBuild_(defaults.integerReading(keys::skippedBuild)) {
  const std::optional<std::string> storedLanguage = defaults.stringValue(keys::targetLanguage);
  if (auto language = storedLanguage ? TargetLanguage::fromRawValue(*storedLanguage) : std::nullopt) {
    targetLanguage_ = *language;
    return;
  }
  // First run, or a code this build does not know: choose, and keep the
  // choice at once so that it holds from now on.
  targetLanguage_ = defaults.boolReading(keys::hasCompletedSetup) ? TargetLanguage::english
                        : TargetLanguage::preferred(preferredLanguages);
  defaults.set(keys::targetLanguage, std::string(targetLanguage_.rawValue()));
}

platform::DefaultsStore& Preferences::standardDefaults() {
  static platform::JsonFileDefaultsStore store(
      platform::JsonFileDefaultsStore::defaultFile(HOVRA_BUNDLE_ID));
  return store;
}

template <class T, class Write>
void Preferences::assign(T& field, T value, Write write, void (Preferences::*changed)()) {
  QMetaObject::invokeMethod(this, [this] { emit willChange(); }, Qt::QueuedConnection);
  const bool differs = !(field == value);
  field = std::move(value);
  write(field);
  if (differs) emit(this->*changed)();
}

namespace {
// The writers of the stored types.
auto boolean(platform::DefaultsStore& defaults, std::string_view key) {
  return [&defaults, key](bool value) { defaults.set(key, value); };
}
auto number(platform::DefaultsStore& defaults, std::string_view key) {
  return [&defaults, key](double value) { defaults.set(key, value); };
}
auto text(platform::DefaultsStore& defaults, std::string_view key) {
  return [&defaults, key](const std::string& value) { defaults.set(key, value); };
}
}  // namespace

void Preferences::setIsEnabled(bool value) {
  assign(isEnabled_, value, boolean(defaults_, keys::isEnabled), &Preferences::isEnabledChanged);
}

void Preferences::setTriggerMode(TriggerMode value) {
  assign(triggerMode_, value, [this](TriggerMode mode) {
    defaults_.set(keys::triggerMode, std::string(rawValue(mode)));
  }, &Preferences::triggerModeChanged);
}

void Preferences::setHoldModifiers(std::uint64_t value) {
  // Stored exactly as given; only reading keeps to the known keys.
  assign(holdModifiers_, value, [this](std::uint64_t flags) {
    defaults_.set(keys::holdModifiers, static_cast<std::int64_t>(flags));
  }, &Preferences::holdModifiersChanged);
}

void Preferences::setHoldDelay(double value) {
  assign(holdDelay_, value, number(defaults_, keys::holdDelay), &Preferences::holdDelayChanged);
}

void Preferences::setHoverDelay(double value) {
  assign(hoverDelay_, value, number(defaults_, keys::hoverDelay), &Preferences::hoverDelayChanged);
}

void Preferences::setHotKey(std::optional<HotKeyCombo> value) {
  assign(hotKey_, std::move(value), [this](const std::optional<HotKeyCombo>& combo) {
    // No shortcut, or one that cannot be written, leaves no entry behind.
    const std::optional<platform::Bytes> data = combo ? combo->jsonData() : std::nullopt;
    if (data) {
      defaults_.set(keys::hotKey, *data);
    } else {
      defaults_.remove(keys::hotKey);
    }
  }, &Preferences::hotKeyChanged);
}

void Preferences::setThemeID(std::string value) {
  assign(themeID_, std::move(value), text(defaults_, keys::themeID), &Preferences::themeIDChanged);
}

void Preferences::setTextSize(double value) {
  assign(textSize_, value, number(defaults_, keys::textSize), &Preferences::textSizeChanged);
}

void Preferences::setShowRing(bool value) {
  assign(showRing_, value, boolean(defaults_, keys::showRing), &Preferences::showRingChanged);
}

void Preferences::setShowTerms(bool value) {
  assign(showTerms_, value, boolean(defaults_, keys::showTerms), &Preferences::showTermsChanged);
}

void Preferences::setHasCompletedSetup(bool value) {
  assign(hasCompletedSetup_, value, boolean(defaults_, keys::hasCompletedSetup),
         &Preferences::hasCompletedSetupChanged);
}

void Preferences::setReadsPictures(bool value) {
  assign(readsPictures_, value, boolean(defaults_, keys::readsPictures),
         &Preferences::readsPicturesChanged);
}

void Preferences::setPictureModelID(std::string value) {
  assign(pictureModelID_, std::move(value), text(defaults_, keys::pictureModelID),
         &Preferences::pictureModelIDChanged);
}

void Preferences::setChecksForUpdates(bool value) {
  assign(checksForUpdates_, value, boolean(defaults_, keys::checksForUpdates),
         &Preferences::checksForUpdatesChanged);
}

void Preferences::setSkippedBuild(std::int64_t value) {
  assign(skippedBuild_, value, [this](std::int64_t build) {
    defaults_.set(keys::skippedBuild, build);
  }, &Preferences::skippedBuildChanged);
}

void Preferences::setTargetLanguage(TargetLanguage value) {
  assign(targetLanguage_, value, [this](TargetLanguage language) {
    defaults_.set(keys::targetLanguage, std::string(language.rawValue()));
  }, &Preferences::targetLanguageChanged);
}

PlateStyle Preferences::plateStyle() const {
  return {PlateTheme::named(themeID_), textSize_, showTerms_, showRing_};
}

std::string Preferences::modifierNames(std::uint64_t flags) {
  namespace m = platform::modifiers;
  std::string names;
  const auto add = [&names](const char* name) {
    if (!names.empty()) names += '+';
    names += name;
  };
  if (flags & m::function) add("Fn");
  if (flags & m::control) add("Ctrl");
  if (flags & m::option) add("Alt");
  if (flags & m::shift) add("Shift");
  if (flags & m::command) add("Super");
  return names;
}
