#include "app/HotKeyCombo.h"

#include <QKeyEvent>

#include <nlohmann/json.hpp>

#include "app/Preferences.h"
#include "platform/linux/x11/KeyTable.h"

namespace {

std::optional<std::uint64_t> nonNegativeInteger(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;  // negative, fractional, or not a number at all
}

}  // namespace

std::optional<platform::Bytes> HotKeyCombo::jsonData() const {
  nlohmann::ordered_json object;
  object["keyCode"] = keyCode;
  object["modifiers"] = modifiers;
  object["display"] = display;
  std::string text;
  try {
    text = object.dump();
  } catch (const nlohmann::json::type_error&) {
    return std::nullopt;  // the display text is not valid UTF-8
  }
  return platform::Bytes(text.begin(), text.end());
}

std::optional<HotKeyCombo> HotKeyCombo::fromJsonData(std::span<const std::uint8_t> data) {
  const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto keyCode = json.find("keyCode");
  const auto modifiers = json.find("modifiers");
  const auto display = json.find("display");
  if (keyCode == json.end() || modifiers == json.end() || display == json.end()) return std::nullopt;
  const auto code = nonNegativeInteger(*keyCode);
  const auto flags = nonNegativeInteger(*modifiers);
  if (!code || *code > UINT32_MAX || !flags || !display->is_string()) return std::nullopt;
  return HotKeyCombo{static_cast<std::uint32_t>(*code), *flags, display->get<std::string>()};
}

std::string HotKeyCombo::keyName(std::uint32_t keyCode) {
  if (auto label = platform::linux_qt::labelForVirtualKey(keyCode)) return std::string(*label);
  return "Key " + std::to_string(keyCode);
}

std::string HotKeyCombo::nameOf(std::uint32_t keyCode, std::uint64_t modifiers) {
  std::string name = Preferences::modifierNames(modifiers);
  if (!name.empty()) name += '+';
  return name + keyName(keyCode);
}

HotKeyCombo HotKeyCombo::make(std::uint32_t keyCode, std::uint64_t modifiers) {
  return {keyCode, modifiers, nameOf(keyCode, modifiers)};
}

std::optional<std::uint32_t> HotKeyCombo::keyCodeOf(const QKeyEvent& event) {
  if (event.nativeVirtualKey() != 0) {
    if (auto code = platform::linux_qt::virtualKeyForKeysym(event.nativeVirtualKey())) return code;
  }
  return platform::linux_qt::virtualKeyForQtKey(event.key(),
                                                event.modifiers().testFlag(Qt::KeypadModifier));
}

std::uint64_t HotKeyCombo::modifiersOf(const QKeyEvent& event) {
  return platform::linux_qt::modifierFlagsForQt(event.modifiers());
}
