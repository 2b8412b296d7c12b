/*
 * Moves the application into ~/Applications and goes on from the copy, if the user agrees.
 * offerMoveToApplications fills an Environment with the desktop's alerts, process list, trash and
 * copier, and offer works only through it: check the place, ask, have other instances quit, clear
 * the target, copy, let go of what beforeOpening holds, start the copy, schedule the quit. A
 * failure up to and including the copy is logged, told in one alert and gives false, so the launch
 * goes on here. Once the copy is in place the answer is true, even when starting it failed.
 */
#include "app/update/MoveToApplications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "app/AppBundle.h"
#include "app/update/core/BundleCopy.h"
#include "app/update/core/BundlePlace.h"
#include "app/update/core/InfoPlist.h"
#include "platform/Log.h"
#include "platform/linux/ProcRunningInstances.h"
#include "platform/linux/qt/QtModalAlerts.h"

namespace move_to_applications {
namespace {

constexpr const char* kBundleName = "Hovra.app";

const platform::Logger& updateLog() {
  static const platform::Logger logger(HOVRA_BUNDLE_ID, "update");
  return logger;
}

// Returns false so that offer can log the cause, tell the user and leave in one statement. The
// cause goes to the log only; the alert's text is the same for each failure.
bool fail(Environment& environment, const std::string& cause) {
  updateLog().error("could not move to the applications folder: " + cause);
  environment.alerts.run(failureAlert());
  return false;
}

// The bundle identifier an Info.plist names.
std::optional<std::string> identifierIn(const std::filesystem::path& infoPlist) {
  // No strings and no such key both end in an empty result, so a caller cannot tell the two apart.
  const std::optional<InfoPlistStrings> strings = readInfoPlistStrings(infoPlist);
  if (!strings) return std::nullopt;
  const auto found = strings->find("CFBundleIdentifier");
  if (found == strings->end()) return std::nullopt;
  return found->second;
}

}  // namespace

// The order of the buttons matters: offer goes on only when the alert's run gives 0, the place of
// "Move to Applications" in this list.
platform::Alert offerAlert() {
  return platform::Alert{
      .style = platform::AlertStyle::informational,
      .message = "Move Hovra to your Applications folder?",
      .informativeText = "Hovra was opened from a place it can't stay, such as a read-only disk or a temporary folder. It needs to "
                         "live in the Applications folder of your home to open when you log in and to keep itself up "
                         "to date.",
      .buttons = {"Move to Applications", "Not Now"},
  };
}

platform::Alert failureAlert() {
  return platform::Alert{
      .style = platform::AlertStyle::warning,
      .message = "Hovra couldn't move itself",
      .informativeText = "Copy Hovra.app into the Applications folder of your home, then open it from there.",
      .buttons = {},
  };
}

bool moveToUserTrash(const std::filesystem::path& item) {
  // When Qt cannot make the home trash it takes the working folder for the
  // trash and moves the item there; that folder may be anything. With the
  // home trash's folder in place it never comes to that, and where it
  // cannot be made nothing is moved.
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // mkpath also succeeds when the folder is already there, so this refuses only when the data
  // folder is unknown or the trash cannot be made.
  if (dataHome.isEmpty() || !QDir().mkpath(dataHome + QStringLiteral("/Trash"))) {
    updateLog().error("there is no trash folder in " + dataHome.toStdString());
    return false;
  }
  return QFile::moveToTrash(QFile::decodeName(item.c_str()));
}

std::filesystem::path destination(const std::string& home) {
  return std::filesystem::path(home) / "Applications" / kBundleName;
}

bool offer(Environment& environment) {
  // An environment without the place check makes no offer at all.
  if (!environment.isTransient || !environment.isTransient(environment.bundle)) return false;
  // An unset and an empty home are refused alike: with an empty one the target would be the
  // relative path "Applications/Hovra.app", under whatever the working folder is.
  if (!environment.home || environment.home->empty()) {
    updateLog().error("runs from a place it cannot stay, but there is no home folder to move it to");
    return false;
  }
  const std::filesystem::path target = destination(*environment.home);
  // Passing an error code keeps the filesystem calls from throwing. Where no copy exists yet,
  // equivalent sets it and gives false, and the offer goes on; create_directories below sets it
  // afresh.
  std::error_code error;
  // A copy that already is the one in Applications (on a read-only home, say)
  // has nowhere to go; moving it onto itself would only put it in the trash.
  if (std::filesystem::equivalent(environment.bundle, target, error)) return false;

  if (environment.alerts.run(offerAlert()) != 0) return false;

  // The others are asked, not waited for, and one that cannot be asked is logged without stopping
  // the move.
  for (const platform::RunningInstance& other : environment.instances.others(HOVRA_BUNDLE_ID)) {
    if (!environment.instances.askToQuit(other)) {
      updateLog().log("another instance (process " + std::to_string(other.processID) + ") could not be asked to quit");
    }
  }

  // The error is tested rather than the return value, which is false too when the folder already
  // exists.
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return fail(environment, "cannot make " + target.parent_path().string() + ": " + error.message());

  // symlink_status looks at the link itself, so a dangling link at the target counts as something
  // to clear away; a check that follows links would report nothing there.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
    // A missing trash function counts as a failure, so the copy is not started over an item still
    // in place.
    if (!environment.moveToTrash || !environment.moveToTrash(target)) {
      return fail(environment, "the copy already at " + target.string() + " could not be put in the trash");
    }
  }

  if (auto copied = environment.copy(environment.bundle, target); !copied) return fail(environment, copied.error());

  // Comes only after a successful copy, since on each earlier return this process goes on running
  // and still needs what it holds.
  if (environment.beforeOpening) environment.beforeOpening();
  const std::filesystem::path executable = target / "Contents" / "MacOS" / "hovra";
  if (auto started = environment.starter.start(executable, {}); !started) {
    // Quitting all the same: the copy is in place and opens as usual from there.
    updateLog().error("could not start the copy at " + executable.string() + ": " + started.error());
  }
  if (environment.quitSoon) environment.quitSoon();
  return true;
}

}  // namespace move_to_applications

bool offerMoveToApplications(std::function<void()> beforeOpening) {
  platform::linux_qt::QtModalAlerts alerts;
  platform::linux_qt::ProcRunningInstances instances(move_to_applications::identifierIn);
  platform::PosixProcessStarter starter;
  std::optional<std::string> home;
  // getenv gives null for an unset variable, which a std::string must not be built from; home then
  // stays empty and offer refuses.
  if (const char* value = std::getenv("HOME")) home = value;
  // The environment holds references to the three locals above, which is enough because offer is
  // done with them when it returns. The zero timer in quitSoon keeps the quit until the event loop
  // runs, as a quit asked for before that would be lost.
  move_to_applications::Environment environment{
      .bundle = AppBundle::bundleDir(),
      .home = std::move(home),
      .alerts = alerts,
      .instances = instances,
      .starter = starter,
      .isTransient = [](const std::filesystem::path& bundle) { return isTransientBundlePlace(bundle); },
      .moveToTrash = move_to_applications::moveToUserTrash,
      .copy = [](const std::filesystem::path& from, const std::filesystem::path& to) { return copyBundle(from, to); },
      .beforeOpening = std::move(beforeOpening),
      .quitSoon = [] { QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit); },
  };
  return move_to_applications::offer(environment);
}
