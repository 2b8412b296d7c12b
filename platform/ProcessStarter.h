#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Process.h"

namespace platform {

// A process this one started.
class StartedProcess {
 public:
  // A process nobody waited for is reaped in the background when its handle
  // goes, so that it never lingers as a zombie.
  virtual ~StartedProcess() = default;

  virtual ProcessID processID() const = 0;
  // Blocks until the process ends. Its exit status, or 128 plus the number of
  // the signal that ended it (as a shell reports it). Later calls give the
  // same answer.
  virtual int waitForExit() = 0;
};

// Starts helper processes that may outlive this one.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;

  // Starts `executable` with `arguments` as its arguments after the program
  // name: no shell, so each argument reaches it exactly as given. The process
  // reads and writes the null device and runs in a session of its own; it
  // inherits the environment and no open file other than its standard
  // streams. Does not wait for it. Fails with the system's description of
  // the cause.
  virtual std::expected<std::unique_ptr<StartedProcess>, std::string> start(
      const std::filesystem::path& executable, std::span<const std::string> arguments) = 0;
};

// The real starter, through posix_spawn.
class PosixProcessStarter final : public ProcessStarter {
 public:
  std::expected<std::unique_ptr<StartedProcess>, std::string> start(
      const std::filesystem::path& executable, std::span<const std::string> arguments) override;
};

// A program that says when it has come up: it is handed the write end of a
// pipe as descriptor 3, named by this variable in its environment, and writes
// one byte there once it is ready (confirmLaunch()).
inline constexpr std::string_view kLaunchConfirmVariable = "HOVRA_LAUNCH_CONFIRM_FD";

enum class LaunchOutcome {
  confirmed,  // the byte came
  ended,      // the program ended without sending it
  timedOut,   // neither, within the time given
};

// A program started by startConfirming.
class ConfirmingProcess {
 public:
  // A program still running is left to run; once it ends it is reaped in the
  // background.
  virtual ~ConfirmingProcess() = default;

  virtual ProcessID processID() const = 0;
  // Blocks until the program confirms, ends, or `timeout` passes. A byte
  // sent just before the program ended still counts as confirmed. Once
  // confirmed or ended, later calls give the same answer at once.
  virtual LaunchOutcome waitForConfirmation(std::chrono::milliseconds timeout) = 0;
};

// Starts `executable` as PosixProcessStarter does (no shell, the null device
// on its standard streams, a session of its own, our environment), with the
// confirmation pipe as well. Fails with the system's description of the
// cause.
std::expected<std::unique_ptr<ConfirmingProcess>, std::string> startConfirming(
    const std::filesystem::path& executable, std::span<const std::string> arguments);

// In the program started: takes the descriptor kLaunchConfirmVariable names
// out of the environment and keeps it, closed on exec so that nothing the
// program starts holds it. Call it early in main, while the process has one
// thread. Without the variable nothing changes; a variable that names no
// pipe is dropped.
void takeLaunchConfirmation();
// Takes the descriptor as above, then sends the byte through the one kept
// and closes it. Returns whether the byte went out: false when this program
// was not started to confirm, or has confirmed already.
bool confirmLaunch();

}  // namespace platform
