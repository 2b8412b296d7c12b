/*
 * Checks an update feed, prints what the updater makes of it and, on request, has the installer
 * act on the offer. checkUpdate() settles the feed, starts the check and returns; afterCheck()
 * takes up the thread when the updater's state leaves Checking, and install() goes on from there.
 * The callbacks hold the Run, the Updater and the CheckUpdateSystem by reference, so these must
 * live until run.finish(). The text helpers turn a state, a path or a bundle into one printable
 * string.
 */
#include <QObject>

#include <memory>
#include <type_traits>

#include "app/selftest/Commands.h"
#include "app/update/core/InfoPlist.h"
#include "app/update/core/URLs.h"

namespace SelfTest {
namespace {

// Tests ASCII ranges, whatever the locale; a byte of 0x80 or above, as in UTF-8 Hebrew, fails them
// all and gets escaped.
bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Runs `then` once the updater's state is no longer "checking".
void afterCheck(Updater& updater, std::function<void()> then) {
  // A check may be over before anyone listens; no signal would follow then, so the continuation
  // runs at once.
  if (!updater.state().is<Updater::State::Checking>()) {
    then();
    return;
  }
  // The handler needs its own connection to cut it, but that exists only after connect() returns;
  // the shared holder is captured first and filled afterwards.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&updater, &Updater::stateChanged, &updater,
                                 [&updater, connection, then = std::move(then)] {
                                   if (updater.state().is<Updater::State::Checking>()) return;
                                   // Cut before `then` runs: an install changes the state again,
                                   // and each change would otherwise start the continuation once
                                   // more.
                                   QObject::disconnect(*connection);
                                   then();
                                 });
}

void install(Run& run, const CheckUpdateSystem& system, const Release& release) {
  if (!system.installer) {
    run.report.text("install: SKIPPED (installing is not in this build)");
    run.report.line("on disk now: ", versionOnDisk(system.bundlePath));
    run.finish();
    return;
  }
  const Installer& installer = *system.installer;
  run.report.line("can replace itself: ", yesNo(installer.canReplaceItself()));
  // The bundle path is copied for the later callback, and its plist is read anew there, so the
  // last line tells what is on disk rather than what the updater reports.
  installer.install(release, [&run, &updater = system.updater, bundle = system.bundlePath] {
    run.report.line("install: ", describeState(updater.state()));
    run.report.line("on disk now: ", versionOnDisk(bundle));
    run.finish();
  });
}

}  // namespace

std::string describeState(const Updater::State& state) {
  return std::visit(
      [](const auto& value) -> std::string {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, Updater::State::Available>) {
          return "available: " + value.release.version + " (" + std::to_string(value.release.build) + ")";
        } else if constexpr (std::is_same_v<Case, Updater::State::Downloading>) {
          return "downloading " + value.release.version;
        } else if constexpr (std::is_same_v<Case, Updater::State::Installing>) {
          return "installing " + value.release.version;
        } else if constexpr (std::is_same_v<Case, Updater::State::Failed>) {
          return "FAILED: " + value.message;
        } else if constexpr (std::is_same_v<Case, Updater::State::Idle>) {
          return "idle";
        } else if constexpr (std::is_same_v<Case, Updater::State::Checking>) {
          return "checking";
        } else {
          // Any alternative without a branch above ends here, so a state added later would print
          // as "up to date" until it gets its own.
          return "up to date";
        }
      },
      state.value());
}

std::string fileURL(const std::filesystem::path& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char byte : absolutePath.string()) {
    // Where char is signed, a high byte would be negative and index outside kHex. As unsigned,
    // 0xD7 gives 13 and 7, hence "%D7".
    const auto c = static_cast<unsigned char>(byte);
    if (isUnreserved(c) || c == '/') {
      url += byte;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::optional<std::string> feedFromArgument(std::string_view value,
                                            const std::filesystem::path& workingFolder) {
  if (value.find("://") != std::string_view::npos) {
    if (!parsesAsURL(value)) return std::nullopt;
    return std::string(value);
  }
  if (value.empty()) return std::nullopt;
  const std::filesystem::path path(value);
  return fileURL((path.is_absolute() ? path : workingFolder / path).lexically_normal());
}

std::string versionOnDisk(const std::filesystem::path& bundle) {
  const std::optional<InfoPlistStrings> strings =
      readInfoPlistStrings(bundle / "Contents" / "Info.plist");
  // Each key falls back by itself: an unreadable plist gives "? (?)", one with only the short
  // version "1.4 (?)".
  const auto valueOf = [&strings](std::string_view key) -> std::string {
    if (!strings) return "?";
    const auto found = strings->find(key);
    return found == strings->end() ? "?" : found->second;
  };
  return valueOf("CFBundleShortVersionString") + " (" + valueOf("CFBundleVersion") + ")";
}

void checkUpdate(Run& run, std::span<const std::string> arguments, const CheckUpdateSystem& system) {
  Updater& updater = system.updater;
  if (const std::optional<std::string> feed = optionValue("--feed", arguments)) {
    updater.feedOverride = feedFromArgument(*feed, system.workingFolder);
  }
  const bool installs = hasFlag("--install", arguments);
  run.report.line("running: ", system.runningVersion + " (" + std::to_string(system.runningBuild) +
                                   ") at " + system.bundlePath.string());
  const std::optional<std::string> feed = updater.feedOverride ? updater.feedOverride : updater.defaultFeed();
  run.report.line("feed: ", feed.value_or("none"));
  // Must come before afterCheck(), which would otherwise find a state that is not Checking and
  // report it as the result.
  updater.check(true);
  afterCheck(updater, [&run, &system, installs] {
    // A copy, because `available` points into it and the updater's own state moves on during an
    // install. The release reference handed on is good only until this lambda returns.
    const Updater::State state = system.updater.state();
    run.report.line("check: ", describeState(state));
    const Updater::State::Available* available = state.as<Updater::State::Available>();
    if (!installs || !available) {
      run.finish();
      return;
    }
    install(run, system, available->release);
  });
}

}  // namespace SelfTest
