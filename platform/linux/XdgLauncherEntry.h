#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_qt {

// What the application menu shows of an application.
struct LauncherDescription {
  // The desktop id without ".desktop"; the icon goes by the same name.
  std::string identifier;
  std::string name;
  std::string genericName;
  std::string comment;
  std::vector<std::string> categories;
  std::vector<std::string> keywords;
  // The class of WM_CLASS that the application's windows carry, so that the
  // desktop groups them under this entry.
  std::string startupWMClass;
};

// The application in the desktop's menu: a launcher entry
// "<identifier>.desktop" in the applications folder of the user's data
// ($XDG_DATA_HOME, else ~/.local/share), which starts `program`, and the
// application's icon in the user's hicolor icon theme, copied from a folder
// laid out as that theme is.
//
// The entry carries a fingerprint of what it says (the key X-Hovra-Entry).
// An entry of ours is written anew when it no longer starts `program` (the
// application moved) or its fingerprint is not that of the entry this
// version writes (an update changed the entry); otherwise it is left as it
// is, so that what a menu editor changed in it (hiding it, a new name) stays.
// Whatever else stands at the entry's path is not ours and is left alone: a
// file without the fingerprint (written by hand or by another program), a
// symbolic link (never followed), a FIFO or a device. The icons are ours by
// their name and are replaced when their bytes differ, links and other
// non-files again left alone. Every write goes through a temporary file
// renamed over the old one.
class XdgLauncherEntry {
 public:
  // The icon files, relative to an hicolor theme folder; "{}" stands for
  // the identifier.
  static constexpr std::array<std::string_view, 4> kIconFiles = {
      "48x48/apps/{}.png", "128x128/apps/{}.png", "256x256/apps/{}.png", "scalable/apps/{}.svg"};
  static constexpr std::string_view kFingerprintKey = "X-Hovra-Entry";

  // `iconTheme` holds the icon files (kIconFiles); `dataHome` and `home` are
  // $XDG_DATA_HOME and $HOME (none when unset).
  XdgLauncherEntry(LauncherDescription description, std::filesystem::path program, std::filesystem::path iconTheme,
                   std::optional<std::string> dataHome, std::optional<std::string> home);
  // The same, from this process's environment.
  XdgLauncherEntry(LauncherDescription description, std::filesystem::path program, std::filesystem::path iconTheme);

  // Where the entry lives; none without a data or home folder.
  std::optional<std::filesystem::path> entryFile() const;
  // The user's hicolor theme folder ("<data>/icons/hicolor").
  std::optional<std::filesystem::path> iconThemeFolder() const;
  // The entry as this version writes it; none when the program's path
  // cannot be written into it (a line break).
  std::optional<std::string> entryText() const;
  // The icon files' paths relative to a theme folder, for this identifier.
  std::vector<std::filesystem::path> iconFiles() const;

  // What became of one file.
  struct Outcome {
    enum class Kind {
      written,    // written anew; `reason` says why
      current,    // already right
      leftAlone,  // not ours to change; `reason` says why
      failed,     // could not be written; `reason` says why
    };
    std::filesystem::path file;
    Kind kind = Kind::current;
    std::string reason;

    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  // Brings the entry and the icons up to date: one outcome for the entry,
  // then one per icon.
  std::vector<Outcome> install() const;

 private:
  std::optional<std::filesystem::path> dataFolder() const;
  Outcome installEntry() const;
  Outcome installIcon(const std::filesystem::path& relative) const;

  LauncherDescription description_;
  std::filesystem::path program_;
  std::filesystem::path iconTheme_;
  std::optional<std::string> dataHome_;
  std::optional<std::string> home_;
};

}  // namespace platform::linux_qt
