#pragma once

// Test support: the simulated machine the permission repair runs on.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/PermissionRepair.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimProcessStarter.h"
#include "platform/sim/SimScreenCapture.h"

namespace permission_testing {

using Contents = std::map<std::string, platform::DefaultsValue, std::less<>>;

// A defaults domain in memory that notes every key written.
class RecordingDefaults final : public platform::DefaultsStore {
 public:
  explicit RecordingDefaults(Contents initial = {}) {
    const bool held = !initial.empty();
    load(std::move(initial), held);
  }
  std::vector<std::string> writes;

 protected:
  void persist(const Values&, std::string_view changedKey) override {
    writes.emplace_back(changedKey);
  }
};

inline constexpr platform::ProcessID kOurProcess = 4321;
inline const std::string kHome = "/home/dana";
inline const std::string kInstalled = "/home/dana/Applications/Hovra.app";

// The simulated machine the repair runs on.
struct Machine {
  RecordingDefaults defaults;
  platform::sim::SimCodeIdentity code;
  platform::sim::SimAccessibilityTrust accessibility;
  platform::sim::SimScreenCapture screen;
  platform::sim::SimProcessStarter processes;
  std::string bundle = kInstalled;
  std::optional<std::string> home = kHome;

  explicit Machine(Contents initial = {}) : defaults(std::move(initial)) {}

  PermissionRepair repair() { return repair(defaults, processes, executable()); }

  // The same machine with other pieces in place of some simulated ones.
  PermissionRepair repair(platform::DefaultsStore& useDefaults, platform::ProcessStarter& useProcesses,
                          const std::filesystem::path& useExecutable) {
    return PermissionRepair({
        .defaults = useDefaults,
        .code = code,
        .accessibility = accessibility,
        .screenCapture = screen,
        .processes = useProcesses,
        .bundlePath = bundle,
        .executable = useExecutable,
        .home = home,
        .processID = kOurProcess,
    });
  }

  std::filesystem::path executable() const { return bundle + "/Contents/MacOS/hovra"; }

  // The helper's arguments for the services named, as the application starts it.
  std::vector<std::string> helperArguments(std::vector<std::string> services) const {
    std::vector<std::string> arguments{std::string(PermissionRepair::kResetProcessArgument),
                                       "com.tavrinlabs.hovra", std::to_string(kOurProcess), bundle};
    arguments.insert(arguments.end(), services.begin(), services.end());
    return arguments;
  }
};

}  // namespace permission_testing
