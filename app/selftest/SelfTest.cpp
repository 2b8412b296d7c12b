#include "app/selftest/SelfTest.h"

#include <signal.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/AppBundle.h"
#include "app/AppModel.h"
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
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"

namespace SelfTest {
namespace {

std::optional<std::string> homeFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

void endProcess() {
  std::fflush(stdout);
  // Nothing is left to save (the defaults are written on every change), and
  // the application's threads must not hold the end up.
  std::_Exit(0);
}

void stopProcessGroup(platform::ProcessID id) {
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
    log.error(text);
  }
}

const PermissionStateSystem& permissionStateSystem() {
  static const PermissionStateSystem system{
      .repair = AppModel::shared().permissionRepair(),
      .defaults = Preferences::standardDefaults(),
      .accessibility = AppModel::shared().trust(),
      .whenAccessibilityKnown =
          [](std::function<void()> then) {
            // The desktop's switch is read once at start, without waiting;
            // the report must show the answer, not the value before it.
            auto* desktop = dynamic_cast<platform::linux_qt::DBusAccessibilityTrust*>(&AppModel::shared().trust());
            if (!desktop) {
              then();
              return;
            }
            desktop->whenAnswered(std::move(then));
          },
      .screenCapture = ScreenCapture::applicationSystem().permission,
      .bundlePath = AppBundle::bundleDir(),
      .home = homeFolder(),
      .processID = platform::currentProcessID(),
      .stopGroup = stopProcessGroup,
  };
  return system;
}

const CheckUpdateSystem& checkUpdateSystem() {
  std::error_code ignored;
  static const CheckUpdateSystem system{
      .updater = Updater::shared(),
      .bundlePath = AppBundle::bundleDir(),
      .runningVersion = Updater::currentVersion(),
      .runningBuild = Updater::currentBuild(),
      .workingFolder = std::filesystem::current_path(ignored),
      .installer = updaterInstaller(Updater::shared()),
  };
  return system;
}

}  // namespace

Run::Run(std::vector<std::string> arguments, Report& report, platform::Scheduler& scheduler,
         platform::Executor& mainThread, std::function<void()> endProcess)
    : arguments(std::move(arguments)),
      report(report),
      scheduler(scheduler),
      mainThread(mainThread),
      endProcess_(std::move(endProcess)) {}

void Run::finish() {
  if (finished_) return;
  finished_ = true;
  if (endProcess_) endProcess_();
}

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

bool Dispatcher::runIfRequested(std::span<const std::string> arguments) {
  if (run_) return false;
  const std::optional<Match> found = match(arguments);
  if (!found) return false;
  run_ = std::make_unique<Run>(std::vector<std::string>(arguments.begin(), arguments.end()), report_,
                               scheduler_, mainThread_, endProcess_);
  Run& run = *run_;
  if (isSynchronous(found->command)) {
    commands_(*found, run);
    return true;
  }
  if (!makesTransfers(found->command)) {
    scheduler_.runAfter(kCommandLimit, [&run] {
      if (run.isFinished()) return;
      run.report.text("self-test FAILED (no end within " + secondsText(kCommandLimit) + ")");
      run.finish();
    });
  }
  scheduler_.runAfter(platform::Duration::zero(), [this, command = *found, &run] { commands_(command, run); });
  return true;
}

bool runIfRequested(std::span<const std::string> arguments) {
  static Report report;
  static Dispatcher dispatcher(report, platform::linux_qt::QtScheduler::shared(),
                               platform::linux_qt::QtMainThread::shared(), endProcess, runCommand);
  return dispatcher.runIfRequested(arguments);
}

void runCommand(const Match& match, Run& run) {
  switch (match.command) {
    case Command::general:
      general(run, desktopGeneralParts());
      return;
    case Command::languages:
      languages(run, desktopLanguageParts());
      return;
    case Command::languageSetting:
      languageSetting(run, desktopLanguageParts());
      return;
    case Command::ownWindow:
      ownWindow(run, desktopOwnWindowParts());
      return;
    case Command::systemCheck:
      systemCheck(run.report, SystemRequirement::currentVersion(run.arguments));
      run.finish();
      return;
    case Command::permissionState:
      permissionState(run, permissionStateSystem());
      return;
    case Command::checkUpdate:
      checkUpdate(run, match.values, checkUpdateSystem());
      return;
    case Command::probeAX:
    case Command::surveyAX:
    case Command::dumpAX: {
      DesktopProbes probes;
      const ProbeParts parts = probes.parts([&run](std::string_view line) { run.report.text(line); });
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
      renderWindow(run, match.values.at(0), match.values.at(1), applicationWindowParts());
      return;
    case Command::renderOverlay:
      renderOverlay(run, match.values.front());
      run.finish();
      return;
    case Command::renderShot: {
      static const std::unique_ptr<platform::TranslationService> service = makeApplicationTranslationService();
      renderShot(run, match.values.front(), *service);
      return;
    }
    case Command::readPicture:
      readPicture(run, match.values);
      return;
    case Command::downloadModel:
      downloadModel(run, match.values.front());
      return;
    case Command::probePicture:
      probePicture(run, hasFlag("--show", run.arguments), match.values[0], match.values[1], match.x, match.y);
      return;
    case Command::probePictureWindow:
      probePictureWindow(run, match.values.front(), hasFlag("--show", run.arguments));
      return;
    case Command::copyCheck:
      copyCheck([&run](std::string_view line) { run.report.text(line); });
      run.finish();
      return;
  }
}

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
