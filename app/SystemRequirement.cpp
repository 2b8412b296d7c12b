#include "app/SystemRequirement.h"

#include <algorithm>
#include <vector>

#include "app/update/core/Versions.h"

namespace SystemRequirement {

Version currentVersion(std::span<const std::string> arguments, Version running) {
  const auto option = std::ranges::find(arguments, "--pretend-macos");
  if (option != arguments.end() && option + 1 != arguments.end()) {
    if (const auto pretended = parseVersion(*(option + 1))) return *pretended;
  }
  return running;
}

std::optional<Version> parseVersion(std::string_view text) {
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view piece = text.substr(start, dot - start);
    start = dot + 1;
    if (piece.empty()) continue;
    const std::optional<std::int64_t> number = parseWholeNumber(piece);
    if (!number || numbers.size() == 3) return std::nullopt;
    numbers.push_back(*number);
  }
  if (numbers.empty()) return std::nullopt;
  numbers.resize(3, 0);
  return Version{numbers[0], numbers[1], numbers[2]};
}

bool isOlder(std::span<const std::int64_t> a, std::span<const std::int64_t> b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i >= b.size()) return false;
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return a.size() < b.size();
}

bool isOlder(const Version& version) {
  const std::array<std::int64_t, 3> numbers{version.major, version.minor, version.patch};
  return isOlder(numbers, minimum);
}

std::string versionText(const Version& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor);
  if (version.patch != 0) text += "." + std::to_string(version.patch);
  return text;
}

bool checkAtLaunch(std::span<const std::string> arguments, const Gate& gate, Version running) {
  const Version current = currentVersion(arguments, running);
  if (!isOlder(current)) return true;
  const platform::Alert warning{
      .style = platform::AlertStyle::warning,
      .message = "Hovra needs system version 27.2 or later",
      .informativeText = "This computer has system version " + versionText(current) +
                         ", which Hovra does not support: pointing at Hebrew may show nothing. Update the "
                         "system, then open Hovra again.",
      // This desktop has no software update page to open, so no button offers one.
      .buttons = {"Quit Hovra", "Try Anyway"},
  };
  if (gate.alerts.run(warning) == 0) {
    gate.terminate();
    return false;
  }
  return true;
}

}  // namespace SystemRequirement
