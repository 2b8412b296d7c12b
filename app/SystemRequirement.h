#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ModalAlerts.h"
#include "platform/SystemVersion.h"

// The oldest system this application supports, and the warning at launch
// when it runs on an older one.
namespace SystemRequirement {

using Version = platform::SystemVersion;

// 27.2.0
inline constexpr std::array<std::int64_t, 3> minimum{27, 2, 0};

// The version after the first "--pretend-macos" when one follows it and
// parses; else the running system's.
Version currentVersion(std::span<const std::string> arguments, Version running = platform::systemVersion());

// One to three whole numbers separated by ".", empty pieces dropped; missing
// ones are 0. "27" is 27.0.0, "27..2" is 27.2.0; "27.2.0.1", "27.x" and a
// number beyond 64 bits are none.
std::optional<Version> parseVersion(std::string_view text);

// Whether `a` comes before `b`, number by number; a shorter list that agrees
// as far as it goes comes first.
bool isOlder(std::span<const std::int64_t> a, std::span<const std::int64_t> b);
// Whether `version` is older than the minimum.
bool isOlder(const Version& version);

// "27.2", or "26.4.1" when the patch is not 0.
std::string versionText(const Version& version);

// What the warning needs of the desktop.
struct Gate {
  platform::ModalAlerts& alerts;
  // Unused: this desktop has no software update page, so the gate offers none.
  std::function<void()> openSoftwareUpdate;
  // Ends the application.
  std::function<void()> terminate;
};

// Whether the launch goes on: at once on a supported system; on an older
// one, only when the user answers the warning with "Try Anyway".
bool checkAtLaunch(std::span<const std::string> arguments, const Gate& gate,
                   Version running = platform::systemVersion());

}  // namespace SystemRequirement
