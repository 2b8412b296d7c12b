/*
 * Turns the command line into one self-test run and carries it to the end of the process.
 * prepareProcess sets up logging and the Qt platform for a matching command line. runIfRequested
 * then builds a Report and a Dispatcher; the Dispatcher matches the arguments, creates the Run and
 * either runs the command at once or schedules it, for most commands beside a time limit.
 * runCommand picks the check and gives it parts built over AppParts, which therefore has to
 * outlive the run. Run::finish ends it all by calling endProcess.
 */
#include "app/selftest/SelfTest.h"

#include <signal.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/AppBundle.h"
#include "app/AppParts.h"
#include "app/ApplicationTranslationService.h"
#include "app/Preferences.h"
#include "app/pictures/ScreenCapture.h"
#include "app/selftest/AccessibilityProbes.h"
#include "app/selftest/Commands.h"
#include "app/selftest/CopyCheck.h"
#include "app/selftest/Limits.h"
#include "app/selftest/Renders.h"
#include "app/selftest/PictureCommands.h"
#include "app/selftest/ReadingChecks.h"
#include "platform/Log.h"
#include "platform/linux/dbus/DBusAccessibilityTrust.h"
#include "platform/linux/DesktopCheck.h"

namespace SelfTest {
namespace {

// An unset HOME gives none, while a HOME set to nothing still gives an empty string.
std::optional<std::string> homeFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

// _Exit runs no destructors or exit handlers and need not flush stdio buffers, so standard output
// is flushed by hand first or its last lines could be lost.
void endProcess() {
  std::fflush(stdout);
  // Nothing is left to save (the defaults are written on every change), and
  // the application's threads must not hold the end up.
  std::_Exit(0);
}

void stopProcessGroup(platform::ProcessID id) {
  // A negative id makes kill address the whole process group, so 4321 signals group 4321. The
  // guard matters: 0 would signal our own group, and a negative id would turn back into a single
  // process.
  if (id > 0) ::kill(-id, SIGKILL);
}

void writeQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  static const platform::Logger log(HOVRA_BUNDLE_ID, "qt");
  const std::string text = message.toStdString();
  if (type == QtDebugMsg || type == QtInfoMsg) {
    log.debug(text);
  } else if (type == QtWarningMsg) {
    log.log(text);
  } else {
    // Critical and fatal messages both end up here.
    log.error(text);
  }
}

// What a command stands on, kept to the end of the process: the command
// runs until then, and the process ends without unwinding.
template <class Parts>
const Parts& keptToTheEnd(Parts parts) {
  return *new Parts(std::move(parts));
}

// The parts hold references into `app`, and the callback captures it too, so they are valid just
// as long as `app` is.
PermissionStateSystem permissionStateSystem(AppParts& app) {
  return PermissionStateSystem{
      .repair = app.permissionRepair,
      .defaults = app.defaults,
      .accessibility = app.trust,
      .whenAccessibilityKnown =
          [&app](std::function<void()> then) {
            // The desktop's switch is read once at start, without waiting;
            // the report must show the answer, not the value before it.
            app.trust.whenAnswered(std::move(then));
          },
      .screenCapture = app.capturePermission,
      .bundlePath = AppBundle::bundleDir(),
      .home = homeFolder(),
      .processID = platform::currentProcessID(),
      .stopGroup = stopProcessGroup,
  };
}

CheckUpdateSystem checkUpdateSystem(AppParts& app) {
  // With an error code current_path does not throw: if the working folder is gone, the path is
  // simply empty.
  std::error_code ignored;
  return CheckUpdateSystem{
      .updater = app.updater,
      .bundlePath = AppBundle::bundleDir(),
      .runningVersion = Updater::currentVersion(),
      .runningBuild = Updater::currentBuild(),
      .workingFolder = std::filesystem::current_path(ignored),
      .installer = updaterInstaller(app.updater),
  };
}

}  // namespace

Run::Run(std::vector<std::string> arguments, Report& report, platform::Scheduler& scheduler,
         platform::Executor& mainThread, std::function<void()> endProcess)
    : arguments(std::move(arguments)),
      report(report),
      scheduler(scheduler),
      mainThread(mainThread),
      endProcess_(std::move(endProcess)) {}

// Safe to call repeatedly: the command and its time limit may both get here, and the first one
// wins. The flag is set before the callback, so a callback that calls finish() again returns at
// once.
void Run::finish() {
  if (finished_) return;
  finished_ = true;
  if (endProcess_) endProcess_();
}

// The commands that run without the kCommandLimit deadline, since the length of a transfer depends
// on the network.
bool makesTransfers(Command command) {
  return command == Command::downloadModel || command == Command::checkUpdate;
}

Dispatcher::Dispatcher(Report& report, platform::Scheduler& scheduler, platform::Executor& mainThread,
                       std::function<void()> endProcess, CommandRunner commands)
    : report_(report),
      scheduler_(scheduler),
      mainThread_(mainThread),
      endProcess_(std::move(endProcess)),
      commands_(std::move(commands)) {}

// Returns true when the arguments name a command and this call took it on. A Dispatcher serves one
// run in its life: with run_ set, a later call returns false even for arguments that match.
bool Dispatcher::runIfRequested(std::span<const std::string> arguments) {
  if (run_) return false;
  const std::optional<Match> found = match(arguments);
  if (!found) return false;
  run_ = std::make_unique<Run>(std::vector<std::string>(arguments.begin(), arguments.end()), report_,
                               scheduler_, mainThread_, endProcess_);
  // The Run lives on the heap and run_ is never replaced, so the callbacks below may hold this
  // reference after the function returns.
  Run& run = *run_;
  // A synchronous command is over before the caller goes on, so a timer could not interrupt it and
  // none is set.
  if (isSynchronous(found->command)) {
    commands_(*found, run);
    return true;
  }
  if (!makesTransfers(found->command)) {
    // The deadline is set before the command is scheduled, so it also covers a command that never
    // reports back. When the command finished in time, the late timer finds the run finished and
    // prints nothing.
    scheduler_.runAfter(kCommandLimit, [&run] {
      if (run.isFinished()) return;
      run.report.text("self-test FAILED (no end within " + secondsText(kCommandLimit) + ")");
      run.finish();
    });
  }
  // A zero delay leaves the start to the scheduler instead of running the command inside this
  // call. The callback holds `this`, so the Dispatcher must still exist when it fires.
  scheduler_.runAfter(platform::Duration::zero(), [this, command = *found, &run] { commands_(command, run); });
  return true;
}

// The Dispatcher keeps a reference to the Report, so the Report is declared first and destroyed
// last when no command matches. On a match both are released, because timers and callbacks still
// point to them.
bool runIfRequested(std::span<const std::string> arguments, AppParts& app) {
  auto report = std::make_unique<Report>();
  auto dispatcher = std::make_unique<Dispatcher>(
      *report, app.scheduler, app.mainThread, endProcess,
      [&app](const Match& match, Run& run) { runCommand(match, run, app); });
  if (!dispatcher->runIfRequested(arguments)) return false;
  // Kept to the end of the process, as the command's run is.
  (void)report.release();
  (void)dispatcher.release();
  return true;
}

// Where finish() is called here, the work is done when the call returns. The other commands
// receive the run and may go on after this function has returned, which is why their parts are
// mostly kept to the end of the process.
void runCommand(const Match& match, Run& run, AppParts& app) {
  switch (match.command) {
    case Command::general:
      general(run, keptToTheEnd(desktopGeneralParts(app)));
      return;
    case Command::languages:
      languages(run, keptToTheEnd(desktopLanguageParts(app)));
      return;
    case Command::languageSetting:
      languageSetting(run, keptToTheEnd(desktopLanguageParts(app)));
      return;
    case Command::ownWindow:
      ownWindow(run, keptToTheEnd(desktopOwnWindowParts(app)));
      return;
    case Command::systemCheck:
      systemCheck(run.report, SystemRequirement::currentVersion(run.arguments));
      run.finish();
      return;
    case Command::permissionState:
      permissionState(run, keptToTheEnd(permissionStateSystem(app)));
      return;
    case Command::checkUpdate:
      checkUpdate(run, match.values, keptToTheEnd(checkUpdateSystem(app)));
      return;
    case Command::probeAX:
    case Command::surveyAX:
    case Command::dumpAX: {
      // A local is enough for the probes: the three calls below complete before finish(), and
      // nothing uses `parts` later.
      DesktopProbes probes(app.desktop);
      const ProbeParts parts = probes.parts([&run](std::string_view line) { run.report.text(line); });
      // front() on an empty list is undefined, so this relies on match() having supplied a value
      // for these commands.
      const std::string& identifier = match.values.front();
      if (match.command == Command::probeAX) {
        probeAX(parts, identifier, run.arguments);
      } else if (match.command == Command::surveyAX) {
        surveyAX(parts, identifier);
      } else {
        dumpAX(parts, identifier);
      }
      run.finish();
      return;
    }
    case Command::renderWindow:
      renderWindow(run, match.values.at(0), match.values.at(1), applicationWindowParts(app));
      return;
    case Command::renderOverlay:
      renderOverlay(run, match.values.front());
      run.finish();
      return;
    case Command::renderShot: {
      // Static, so that the service is built when this command first needs it and still exists
      // when a translation answers after the return.
      static const std::unique_ptr<platform::TranslationService> service = makeApplicationTranslationService();
      renderShot(run, match.values.front(), *service);
      return;
    }
    case Command::readPicture:
      readPicture(run, app, match.values);
      return;
    case Command::downloadModel:
      downloadModel(run, app, match.values.front());
      return;
    case Command::probePicture:
      probePicture(run, app, hasFlag("--show", run.arguments), match.values[0], match.values[1], match.x, match.y);
      return;
    case Command::probePictureWindow:
      probePictureWindow(run, app, match.values.front(), hasFlag("--show", run.arguments));
      return;
    case Command::copyCheck:
      copyCheck([&run](std::string_view line) { run.report.text(line); });
      run.finish();
      return;
  }
}

// Has to run before the QApplication is constructed, since Qt reads QT_QPA_PLATFORM at that point.
// Without a matching command nothing is touched, and an ordinary start keeps its logging and
// display settings. With no display, the offscreen platform replaces even a value the user had
// set.
void prepareProcess(std::span<const std::string> arguments) {
  if (!match(arguments)) return;
  platform::logging::useSystemLog();
  qInstallMessageHandler(writeQtMessage);
  if (!platform::linux_qt::hasDisplay()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A display that does not answer serves nothing; named, it is still
    // asked by libraries that then complain on standard error (the
    // accessibility library looks for its bus on the X server first).
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
}

}  // namespace SelfTest
