#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RunningInstances.h"

namespace platform::linux_qt {

// Other instances found through /proc: this user's processes whose
// executable lies in "<name>.app/Contents/MacOS/" of an application folder
// whose Contents/Info.plist carries the bundle identifier. A quit request is
// SIGTERM, which the application takes as its ordinary quit.
class ProcRunningInstances final : public RunningInstances {
 public:
  // The bundle identifier an Info.plist file names, or none when it names
  // none or cannot be read.
  using IdentifierReader = std::function<std::optional<std::string>(const std::filesystem::path& infoPlist)>;

  // `self` is the process left out of others().
  explicit ProcRunningInstances(IdentifierReader readIdentifier, ProcessID self = currentProcessID());

  std::vector<RunningInstance> others(std::string_view bundleIdentifier) override;
  bool askToQuit(const RunningInstance& instance) override;

  // The application folder an executable lies in ("…/X.app" for
  // "…/X.app/Contents/MacOS/<file>"), or none.
  static std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

 private:
  IdentifierReader readIdentifier_;
  ProcessID self_;
};

}  // namespace platform::linux_qt
