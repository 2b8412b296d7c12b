#include "app/DesktopLauncher.h"

#include <cstdlib>
#include <string>

#include "app/AppBundle.h"
#include "platform/Log.h"

namespace DesktopLauncher {

platform::linux_qt::LauncherDescription description() {
  return {
      .identifier = HOVRA_BUNDLE_ID,
      .name = "Hovra",
      .genericName = "Hebrew Translator",
      .comment = "Shows a translation of the Hebrew under the pointer",
      .categories = {"Utility", "Accessibility"},
      .keywords = {"Hebrew", "translate", "translation", "reading"},
      // Qt names the windows' class after the application's name.
      .startupWMClass = "Hovra",
  };
}

std::filesystem::path bundledIconTheme(const std::filesystem::path& resources) {
  return resources / "icons" / "hicolor";
}

bool keepUpToDate(const std::filesystem::path& bundle, const std::filesystem::path& program,
                  std::optional<std::string_view> home) {
  if (!AppBundle::isInApplicationsFolder(bundle, home)) return false;
  using Entry = platform::linux_qt::XdgLauncherEntry;
  const Entry entry(description(), program, bundledIconTheme(bundle / "Contents" / "Resources"));
  const platform::Logger log(HOVRA_BUNDLE_ID, "desktop");
  for (const Entry::Outcome& outcome : entry.install()) {
    switch (outcome.kind) {
      case Entry::Outcome::Kind::written:
        log.log("wrote " + outcome.file.string() + " (" + outcome.reason + ")");
        break;
      case Entry::Outcome::Kind::current:
        break;
      case Entry::Outcome::Kind::leftAlone:
        log.log("left alone: " + outcome.reason);
        break;
      case Entry::Outcome::Kind::failed:
        log.error("could not bring the launcher up to date: " + outcome.reason);
        break;
    }
  }
  return true;
}

bool keepUpToDate() {
  const char* home = std::getenv("HOME");
  return keepUpToDate(AppBundle::bundleDir(), AppBundle::executablePath(),
                      home ? std::optional<std::string_view>(home) : std::nullopt);
}

}  // namespace DesktopLauncher
