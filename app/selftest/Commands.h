#pragma once

// The commands of this folder that make launch-time decisions and the update
// check visible: --system-check, --permission-state and --check-update.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/PermissionRepair.h"
#include "app/SystemRequirement.h"
#include "app/selftest/Report.h"
#include "app/selftest/SelfTest.h"
#include "app/update/Updater.h"
#include "platform/AccessibilityTrust.h"
#include "platform/DefaultsStore.h"
#include "platform/ProcessStarter.h"
#include "platform/ScreenCaptureService.h"

namespace SelfTest {

// --- --system-check ---

// The versions the minimum-system gate is shown judging, in order.
std::span<const std::string_view> sampleVersions();
// The gate's view of this machine (`current`, as --pretend-macos may have
// replaced it) and its verdict on each sample version.
void systemCheck(Report& report, const SystemRequirement::Version& current);

// --- --permission-state ---

using Service = PermissionRepair::Service;

// The bundle identifier whose grants the command resets: one that holds none.
inline constexpr std::string_view kSelfTestBundleIdentifier = "com.tavrinlabs.hovra.selftest";

// "nothing", or the services' names joined by ", ".
std::string serviceList(std::span<const Service> services);
// The repair's decision for a running build whose signature is "release":
// nothing when the recorded signature is that one or no earlier build ran;
// else each service not honoured, in order.
std::vector<Service> resetRule(const std::optional<std::string>& recorded, bool earlierBuildRan,
                               const std::set<Service>& honoured);

struct PermissionStateSystem {
  const PermissionRepair& repair;
  const platform::DefaultsStore& defaults;
  const platform::AccessibilityTrust& accessibility;
  // Runs its argument on the main thread once `accessibility` has its first
  // answer; none when it always has one.
  std::function<void(std::function<void()>)> whenAccessibilityKnown = {};
  const platform::ScreenCapturePermission& screenCapture;
  std::filesystem::path bundlePath;
  std::optional<std::string> home;
  platform::ProcessID processID = 0;
  // Waits for a started helper on a thread of its own; the status arrives on
  // the run's main thread.
  std::function<int(platform::StartedProcess&)> waitForExit = [](platform::StartedProcess& process) {
    return process.waitForExit();
  };
  // Stops the process group of a helper that did not end in time.
  std::function<void(platform::ProcessID)> stopGroup;
};

// Every input of the permission repair, its decision now, its rule on six
// fixed situations, and a real reset run for kSelfTestBundleIdentifier.
// Finishes the run when the helper has ended (or overran its limit).
void permissionState(Run& run, const PermissionStateSystem& system);

// --- --check-update ---

// One text for an updater state: "available: 1.4 (140)", "up to date", ...
std::string describeState(const Updater::State& state);
// The feed --feed names: a text with "://" as written when it reads as a URL
// (else none); anything else is a path, made absolute and written as a file URL.
std::optional<std::string> feedFromArgument(std::string_view value,
                                            const std::filesystem::path& workingFolder);
// A file URL for an absolute path, every byte outside the unreserved
// characters and "/" percent-escaped.
std::string fileURL(const std::filesystem::path& absolutePath);
// "1.4 (140)" from the bundle's Contents/Info.plist as it is on disk now;
// "?" for a file that cannot be read or a key it lacks.
std::string versionOnDisk(const std::filesystem::path& bundle);

// What --install needs of the install flow.
struct Installer {
  std::function<bool()> canReplaceItself;
  // Installs the release without reopening; `done` runs on the main thread
  // when the updater's state tells the outcome.
  std::function<void(const Release& release, std::function<void()> done)> install;
};

struct CheckUpdateSystem {
  Updater& updater;
  std::filesystem::path bundlePath;
  std::string runningVersion;
  std::int64_t runningBuild = 0;
  std::filesystem::path workingFolder;
  // None while this build cannot install.
  std::optional<Installer> installer;
};

// Checks the feed (--feed for another one) and, with --install, installs what
// it offers. Finishes the run when done.
void checkUpdate(Run& run, std::span<const std::string> arguments, const CheckUpdateSystem& system);

// The install flow for --install, from the application's updater.
std::optional<Installer> updaterInstaller(Updater& updater);

}  // namespace SelfTest
