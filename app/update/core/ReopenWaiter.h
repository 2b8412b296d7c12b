#pragma once

// The waiter that reopens the application after an update has been swapped
// in. The old build starts it (its own executable, now in "Previous.app")
// just before it quits; it waits for the old process to end, starts the new
// build and gives it two minutes to say that it has come up. When the new
// build ends first, the waiter puts the previous build back, notes it for
// the next start and starts that one. Runs in a process of its own, before
// anything of the application is made.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/core/Swap.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProcessStarter.h"

// The first argument that makes the executable the waiter.
inline constexpr std::string_view kReopenWaiterArgument = "--reopen-after-update";
// How long the new build has to confirm its start.
inline constexpr std::chrono::seconds kLaunchConfirmTimeout{120};

// Defaults keys the waiter and the next start share.
inline constexpr std::string_view kReopenedAfterUpdateKey = "reopenedAfterUpdate";
// The version of a build that did not start and was taken back out (text).
inline constexpr std::string_view kUpdateRolledBackKey = "updateRolledBack";
inline constexpr std::string_view kSkippedBuildKey = "skippedBuild";

// The waiter's whole command line after the program name: the hidden
// argument, then the old process's id, the bundle's place and the previous
// build's place, each an argument of its own.
std::vector<std::string> reopenWaiterArguments(platform::ProcessID oldProcess,
                                               const std::filesystem::path& bundle,
                                               const std::filesystem::path& previous);

// What the waiter works with.
struct ReopenWaiterSystem {
  // The work folder of this user's installs (updateWorkDirectory()).
  std::filesystem::path workDirectory;
  // Blocks until the process has ended.
  std::function<void(platform::ProcessID)> waitForEnd;
  // Starts the executable and waits up to kLaunchConfirmTimeout for its
  // confirmation; an error text when it cannot be started.
  std::function<std::expected<platform::LaunchOutcome, std::string>(const std::filesystem::path&)>
      launch;
  // Starts the executable without waiting for it.
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> start;
  platform::DefaultsStore& defaults;
  FileOperations& files;
  const platform::Logger& log;
};

// Exit statuses of the waiter.
enum class ReopenWaiterStatus {
  done = 0,         // the new build confirmed, was left to start, or was rolled back
  notRestored = 1,  // the previous build could not be put back
  badArguments = 2, // nothing was touched
};

// Runs the waiter on the arguments after kReopenWaiterArgument. They must
// be a process id, an absolute bundle path and the place "Previous.app" an
// install of that bundle uses (isPreviousBundlePlace), and both folders
// must hold a build of this application (checkBundle).
// - After the old process has ended, the bundle's "Contents/MacOS/hovra" is
//   launched.
// - It confirms: "Previous.app" and its work folder are removed.
// - It ends first, or cannot be started: the previous build goes back to
//   the bundle's place, the failed one and the work folder are removed,
//   "reopenedAfterUpdate" is removed, "updateRolledBack" holds the failed
//   build's version and "skippedBuild" its build, and the restored build
//   is started.
// - Neither within the time: both builds stay where they are.
ReopenWaiterStatus runReopenWaiter(std::span<const std::string> arguments,
                                   const ReopenWaiterSystem& system);

// main()'s entry when argv[1] is kReopenWaiterArgument: the waiter on this
// system, logging to the system log. Returns the exit status.
int reopenWaiterMain(int argc, char** argv);
