#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/AppParts.h"
#include "app/DesktopLauncher.h"
#include "app/MenuBar.h"
#include "app/PermissionRepair.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/SystemRequirement.h"
#include "app/selftest/SelfTest.h"
#include "app/ui/AppIcon.h"
#include "app/update/MoveToApplications.h"
#include "app/update/core/ReopenWaiter.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/ProcessStarter.h"
#include "platform/linux/DesktopCheck.h"
#include "platform/linux/qt/QtClipboard.h"
#include "platform/linux/qt/QtModalAlerts.h"

namespace {

// Why there is no desktop to start on; none when there is one, or when the
// Qt platform is chosen (the self-test commands choose one without a display).
std::optional<std::string> missingDisplay() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if ((chosen && *chosen) || platform::linux_qt::hasDisplay()) return std::nullopt;
  const char* x = std::getenv("DISPLAY");
  if (x && *x) return "Hovra cannot start: the X display \"" + std::string(x) + "\" does not answer.";
  return std::string("Hovra cannot start: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set).");
}

// The application from the Qt application's start to the end of its event
// loop; the status it ends with.
int runApplication(int& argc, char** argv, const std::vector<std::string>& arguments) {
  // The accessibility worker owns GLib's main context: Qt's loop must not run it.
  ::setenv("QT_NO_GLIB", "1", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Hovra");
  QApplication::setOrganizationDomain("tavrinlabs.com");
  QApplication::setApplicationVersion(HOVRA_VERSION);
  QApplication::setWindowIcon(ui::applicationIcon());
  // A menu-bar application: closing the last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  const auto quit = [] { QCoreApplication::quit(); };
  QuitSignals quitSignals(quit);
  const platform::Logger log(HOVRA_BUNDLE_ID, "launch");

  // Never destroyed: the process ends without unwinding (see main()).
  AppParts& parts = *new AppParts;
  AppModel& model = parts.model;
  platform::linux_qt::QtClipboard clipboard;
  platform::linux_qt::QtModalAlerts alerts;
  std::unique_ptr<SingleInstance> instance;
  std::unique_ptr<MenuBar> menu;
  std::unique_ptr<AppDelegate> delegate;

  const auto claimInstance = [&] {
    const auto folder = SingleInstance::folder(HOVRA_BUNDLE_ID);
    if (!folder) {
      log.error(folder.error() + "; other launches are not noticed");
      return true;
    }
    instance = std::make_unique<SingleInstance>(*folder);
    switch (instance->claim(arguments)) {
      case SingleInstance::Claim::first:
        instance->onArguments = [&delegate](const std::vector<std::string>& handed) { delegate->handOver(handed); };
        return true;
      case SingleInstance::Claim::handedOver:
        QCoreApplication::exit(0);
        return false;
      case SingleInstance::Claim::noAnswer:
        std::fputs("Hovra is already running but did not answer.\n", stderr);
        QCoreApplication::exit(1);
        return false;
    }
    return false;
  };

  delegate = std::make_unique<AppDelegate>(
      model, arguments,
      AppDelegate::Steps{
          .runSelfTest = [&] { return SelfTest::runIfRequested(arguments, parts); },
          .claimInstance = claimInstance,
          .showMenu =
              [&] {
                menu = std::make_unique<MenuBar>(model, SystemRequirement::currentVersion(arguments), clipboard,
                                                 quit);
              },
          .checkSystem =
              [&] {
                return SystemRequirement::checkAtLaunch(
                    arguments, {.alerts = alerts,
                                .openSoftwareUpdate = [&] { log.log("this system has no software update page to open"); },
                                .terminate = quit});
              },
          // The copy's launch must find no instance here to hand over to.
          .offerMove = [&] { return offerMoveToApplications([&] { instance.reset(); }); },
          .repairPermissions = [&] { model.permissionRepair().repairIfNeeded(); },
          // From ~/Applications, the application menu offers Hovra.
          .tellDesktop = [] { DesktopLauncher::keepUpToDate(); },
          .afterStart =
              [&] {
                if (MenuBar::hasTray()) return;
                // Without a tray the icon cannot show yet: the window keeps
                // the application within reach until a tray comes.
                log.log("no system tray on this desktop; opening the settings window");
                model.openSettings();
              },
      });
  // The launch runs once the event loop turns, as the desktop's "finished
  // launching" would come.
  QTimer::singleShot(0, [&] { delegate->applicationDidFinishLaunching(); });
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // The permission reset helper is this same program; it must not start the
  // application (nor Qt) before it has done its work.
  if (argc > 1 && argv[1] == PermissionRepair::kResetProcessArgument) {
    return PermissionRepair::helperMain(argc, argv);
  }
  // So is the waiter that reopens the application after an update.
  if (argc > 1 && argv[1] == kReopenWaiterArgument) return reopenWaiterMain(argc, argv);
  // Taken while the process has one thread; confirmed once the model runs.
  platform::takeLaunchConfirmation();
  platform::initialiseHttp();

  // Qt takes the arguments it knows (-platform, ...) out of argv: the
  // self-tests and the launch read this copy.
  const std::vector<std::string> arguments(argv, argv + argc);
  SelfTest::prepareProcess(arguments);
  // A launch with nowhere to show itself (and no platform chosen for it):
  // one sentence and status 1, where Qt would abort.
  if (const auto missing = missingDisplay()) {
    std::fprintf(stderr, "%s\n", missing->c_str());
    return 1;
  }

  const int status = runApplication(argc, argv, arguments);
  // The parts made for the life of the process keep worker threads
  // (translation requests, picture reading, the accessibility loop) that may
  // be in the middle of a call now. Library exit handlers running under them
  // crash the process on its way out, and nothing needs a destructor to reach
  // disk: settings are written when they change. So the process ends here,
  // once what it printed is flushed.
  std::fflush(nullptr);
  std::_Exit(status);
}
