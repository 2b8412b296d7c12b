#include "app/update/core/ReopenWaiter.h"

#include <limits>

#include "app/update/core/InstallPlaces.h"
#include "app/update/core/Prepare.h"
#include "app/update/core/Unpack.h"
#include "app/update/core/Versions.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleIdentifier = HOVRA_BUNDLE_ID;
// Where the build that failed to start goes on its way out.
constexpr std::string_view kFailedBundleName = "Failed.app";

fs::path executableOf(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "hovra"; }

struct Arguments {
  platform::ProcessID oldProcess = 0;
  fs::path bundle;
  fs::path previous;
};

std::expected<Arguments, std::string> readArguments(std::span<const std::string> arguments,
                                                    const fs::path& workDirectory) {
  if (arguments.size() != 3) return std::unexpected("expected a process id and two paths");
  const auto id = parseWholeNumber(arguments[0]);
  if (!id || *id <= 0 || *id > std::numeric_limits<platform::ProcessID>::max())
    return std::unexpected("the process id is not a positive number");
  Arguments read{static_cast<platform::ProcessID>(*id), arguments[1], arguments[2]};
  if (!read.bundle.is_absolute() || !read.previous.is_absolute())
    return std::unexpected("the paths are not absolute");
  if (!isPreviousBundlePlace(read.previous, read.bundle, workDirectory))
    return std::unexpected("the previous build is not in the update's work folder");
  // Only builds of this application are ever moved.
  for (const fs::path& bundle : {read.bundle, read.previous}) {
    if (auto checked = checkBundle(bundle); !checked)
      return std::unexpected(bundle.string() + ": " + checked.error().description());
  }
  return read;
}

ReopenWaiterStatus rollBack(const Arguments& arguments, const ReopenWaiterSystem& system) {
  const fs::path workFolder = arguments.previous.parent_path();
  const fs::path failedAside = workFolder / std::string(kFailedBundleName);
  const BundleVersion failed = readBundleVersion(arguments.bundle / "Contents" / "Info.plist");
  system.files.removeAll(failedAside);
  if (auto replaced = replaceAt(arguments.previous, arguments.bundle, failedAside, system.files);
      !replaced) {
    std::string line = "could not put the previous build back: " + replaced.error().description;
    if (replaced.error().stranded)
      line += "; the previous build is at " + replaced.error().stranded->string();
    system.log.error(line);
    return ReopenWaiterStatus::notRestored;
  }
  system.files.removeAll(failedAside);
  system.files.removeAll(workFolder);
  system.defaults.remove(kReopenedAfterUpdateKey);
  system.defaults.set(kUpdateRolledBackKey, failed.version);
  // Not offered again: the same build would fail the same way.
  system.defaults.set(kSkippedBuildKey, failed.build);
  system.log.error("build " + std::to_string(failed.build) +
                   " did not start; the previous build is back in its place");
  if (auto started = system.start(executableOf(arguments.bundle)); !started)
    system.log.error("could not start the previous build again: " + started.error());
  return ReopenWaiterStatus::done;
}

}  // namespace

std::vector<std::string> reopenWaiterArguments(platform::ProcessID oldProcess, const fs::path& bundle,
                                               const fs::path& previous) {
  return {std::string(kReopenWaiterArgument), std::to_string(oldProcess), bundle.string(),
          previous.string()};
}

ReopenWaiterStatus runReopenWaiter(std::span<const std::string> arguments,
                                   const ReopenWaiterSystem& system) {
  const auto read = readArguments(arguments, system.workDirectory);
  if (!read) {
    system.log.error("reopen refused: " + read.error());
    return ReopenWaiterStatus::badArguments;
  }
  system.waitForEnd(read->oldProcess);

  const auto outcome = system.launch(executableOf(read->bundle));
  if (!outcome) {
    system.log.error("could not start the new build: " + outcome.error());
    return rollBack(*read, system);
  }
  switch (*outcome) {
    case platform::LaunchOutcome::confirmed:
      system.files.removeAll(read->previous);
      system.files.removeAll(read->previous.parent_path());
      return ReopenWaiterStatus::done;
    case platform::LaunchOutcome::ended:
      return rollBack(*read, system);
    case platform::LaunchOutcome::timedOut:
      system.log.error("the new build has not confirmed its start within " +
                       std::to_string(kLaunchConfirmTimeout.count()) +
                       " s; the previous build stays at " + read->previous.string());
      return ReopenWaiterStatus::done;
  }
  return ReopenWaiterStatus::done;
}

int reopenWaiterMain(int argc, char** argv) {
  // Nobody reads this process's standard streams.
  platform::logging::useSystemLog();
  const platform::Logger log(std::string(kBundleIdentifier), "update");
  const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
  platform::JsonFileDefaultsStore defaults(platform::JsonFileDefaultsStore::defaultFile(kBundleIdentifier));
  const ReopenWaiterSystem system{
      .workDirectory = updateWorkDirectory(),
      .waitForEnd = platform::waitForProcessEnd,
      .launch = [](const fs::path& executable) -> std::expected<platform::LaunchOutcome, std::string> {
        auto started = platform::startConfirming(executable, {});
        if (!started) return std::unexpected(started.error());
        return (*started)->waitForConfirmation(kLaunchConfirmTimeout);
      },
      .start = [](const fs::path& executable) -> std::expected<void, std::string> {
        platform::PosixProcessStarter processes;
        auto started = processes.start(executable, {});
        if (!started) return std::unexpected(started.error());
        return {};
      },
      .defaults = defaults,
      .files = FileOperations::system(),
      .log = log,
  };
  return static_cast<int>(runReopenWaiter(arguments, system));
}
