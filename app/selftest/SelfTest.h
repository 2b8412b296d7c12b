#pragma once

// The command-line self-tests. At launch the command line is searched for one
// of their options (Options.h); the command found runs, prints its report
// and ends the process with status 0, and the normal launch never happens.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/selftest/Options.h"
#include "app/selftest/Report.h"
#include "platform/Executor.h"
#include "platform/Scheduler.h"

class AppParts;

namespace SelfTest {

// What a running command has: where its lines go, the main thread's timers
// and queue, and the way to end.
class Run {
 public:
  Run(std::vector<std::string> arguments, Report& report, platform::Scheduler& scheduler,
      platform::Executor& mainThread, std::function<void()> endProcess);

  // The whole command line, the program path first: commands read their
  // sub-options from it.
  const std::vector<std::string> arguments;
  Report& report;
  platform::Scheduler& scheduler;
  platform::Executor& mainThread;

  // The command is done: the process ends with status 0. Only the first call
  // counts.
  void finish();
  bool isFinished() const { return finished_; }

 private:
  std::function<void()> endProcess_;
  bool finished_ = false;
};

// Runs one command; it calls run.finish() when its last line is out.
using CommandRunner = std::function<void(const Match& match, Run& run)>;

// Finds the command on the command line and runs it. The application has
// one (runIfRequested below); tests make their own.
class Dispatcher {
 public:
  Dispatcher(Report& report, platform::Scheduler& scheduler, platform::Executor& mainThread,
             std::function<void()> endProcess, CommandRunner commands);

  // Finds the command the arguments name and runs it: a synchronous one
  // right here, an asynchronous one from the next turn of the event loop.
  // True when one was found: the caller must then stop the launch; false,
  // and nothing happens, when none was. Once per dispatcher.
  bool runIfRequested(std::span<const std::string> arguments);

  // The command's run, once one was found.
  Run* run() const { return run_.get(); }

 private:
  Report& report_;
  platform::Scheduler& scheduler_;
  platform::Executor& mainThread_;
  std::function<void()> endProcess_;
  CommandRunner commands_;
  std::unique_ptr<Run> run_;
};

// Whether the command goes over the network (or a file transfer), whose idle
// time-outs end it; a command without transfers that is still running after
// kCommandLimit fails and ends.
bool makesTransfers(Command command);

// The application's dispatcher: lines on standard output, and the process
// ends (status 0) when the command is done. The commands stand on `app`,
// which must last to the end of the process. Once per process.
bool runIfRequested(std::span<const std::string> arguments, AppParts& app);

// The commands of the application, one per option.
void runCommand(const Match& match, Run& run, AppParts& app);

// Called by main() with its arguments before the Qt application exists. When
// they name a self-test command: log lines and Qt's messages go to the system
// log and nothing reaches standard error; and without a display that
// answers, Qt is told to draw offscreen. A normal launch is left unchanged.
void prepareProcess(std::span<const std::string> arguments);

}  // namespace SelfTest
