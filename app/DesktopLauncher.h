#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/linux/XdgLauncherEntry.h"

// Hovra in the desktop's application menu: its launcher entry and icon.
namespace DesktopLauncher {

// What the menu shows of Hovra; the entry starts `program`.
platform::linux_qt::LauncherDescription description();

// Where the application folder keeps the icons to install, laid out as the
// hicolor theme is (Contents/Resources/icons/hicolor).
std::filesystem::path bundledIconTheme(const std::filesystem::path& resources);

// When `bundle` lies in the applications folder of `home`, brings the
// launcher entry and the icons up to date for `program` (a copy elsewhere
// leaves them to the one there) and logs what it changed, left alone or
// could not write. False when the bundle lies elsewhere.
bool keepUpToDate(const std::filesystem::path& bundle, const std::filesystem::path& program,
                  std::optional<std::string_view> home);
// The same for the running application.
bool keepUpToDate();

}  // namespace DesktopLauncher
