#include "platform/linux/XdgLauncherEntry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/PlainFile.h"
#include "platform/RegularFile.h"
#include "platform/linux/DesktopEntry.h"

namespace platform::linux_qt {
namespace {

// A launcher entry is a few lines; anything much larger is not ours.
constexpr std::uint64_t kEntryByteLimit = 64 * kKiB;
// The icons are a few tens of KiB each.
constexpr std::uint64_t kIconByteLimit = 4 * kMiB;
// Entries and icons are read by the whole session, as the desktop's own are.
constexpr mode_t kFileMode = 0644;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A list value: each item escaped, a semicolon after each.
std::string listValue(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    for (const char c : desktop_entry::escapeValue(item)) {
      if (c == ';') out += '\\';
      out += c;
    }
    out += ';';
  }
  return out;
}

// FNV-1a, 64 bits, in hexadecimal: tells one version's entry from
// another's, nothing more.
std::string fingerprint(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

std::string replaced(std::string_view pattern, std::string_view identifier) {
  std::string out(pattern);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, identifier);
  return out;
}

using Outcome = XdgLauncherEntry::Outcome;

// What stands at `file`, without following a final link: none when nothing
// does and it may be written, else why it is left alone (or cannot be
// looked at).
std::optional<Outcome> occupant(const std::filesystem::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return Outcome{file, Outcome::Kind::failed,
                   "cannot look at " + file.string() + ": " + std::generic_category().message(errno)};
  }
  if (S_ISLNK(status.st_mode)) {
    return Outcome{file, Outcome::Kind::leftAlone, file.string() + " is a symbolic link, which is never followed"};
  }
  if (!S_ISREG(status.st_mode)) {
    return Outcome{file, Outcome::Kind::leftAlone,
                   file.string() + " is not a regular file (it is " + std::string(fileKindName(status.st_mode)) + ")"};
  }
  return Outcome{file, Outcome::Kind::current, {}};
}

Outcome write(const std::filesystem::path& file, std::string_view content, std::string reason) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    return {file, Outcome::Kind::failed, "cannot make " + file.parent_path().string() + ": " + error.message()};
  }
  if (auto written = writeFileAtomically(file, content, kFileMode); !written) {
    return {file, Outcome::Kind::failed, std::move(written.error())};
  }
  return {file, Outcome::Kind::written, std::move(reason)};
}

}  // namespace

XdgLauncherEntry::XdgLauncherEntry(LauncherDescription description, std::filesystem::path program,
                                   std::filesystem::path iconTheme, std::optional<std::string> dataHome,
                                   std::optional<std::string> home)
    : description_(std::move(description)),
      program_(std::move(program)),
      iconTheme_(std::move(iconTheme)),
      dataHome_(std::move(dataHome)),
      home_(std::move(home)) {}

XdgLauncherEntry::XdgLauncherEntry(LauncherDescription description, std::filesystem::path program,
                                   std::filesystem::path iconTheme)
    : XdgLauncherEntry(std::move(description), std::move(program), std::move(iconTheme),
                       environment("XDG_DATA_HOME"), environment("HOME")) {}

std::optional<std::filesystem::path> XdgLauncherEntry::dataFolder() const {
  // A relative $XDG_DATA_HOME is to be ignored, like an unset one.
  if (dataHome_ && !dataHome_->empty() && dataHome_->front() == '/') return std::filesystem::path(*dataHome_);
  if (home_ && !home_->empty()) return std::filesystem::path(*home_) / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> XdgLauncherEntry::entryFile() const {
  const auto data = dataFolder();
  if (!data) return std::nullopt;
  return *data / "applications" / (description_.identifier + ".desktop");
}

std::optional<std::filesystem::path> XdgLauncherEntry::iconThemeFolder() const {
  const auto data = dataFolder();
  if (!data) return std::nullopt;
  return *data / "icons" / "hicolor";
}

std::vector<std::filesystem::path> XdgLauncherEntry::iconFiles() const {
  std::vector<std::filesystem::path> files;
  for (const std::string_view pattern : kIconFiles) files.emplace_back(replaced(pattern, description_.identifier));
  return files;
}

std::optional<std::string> XdgLauncherEntry::entryText() const {
  const std::optional<std::string> exec = desktop_entry::execValue(program_);
  if (!exec) return std::nullopt;
  using desktop_entry::escapeValue;
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" + escapeValue(description_.name) + "\n";
  if (!description_.genericName.empty()) text += "GenericName=" + escapeValue(description_.genericName) + "\n";
  if (!description_.comment.empty()) text += "Comment=" + escapeValue(description_.comment) + "\n";
  text += "Exec=" + *exec + "\n";
  text += "Icon=" + escapeValue(description_.identifier) + "\n";
  text += "Terminal=false\n";
  // The application shows no window at start (it goes to the tray): a
  // startup notice would only spin until the desktop gives up on it.
  text += "StartupNotify=false\n";
  if (!description_.startupWMClass.empty()) {
    text += "StartupWMClass=" + escapeValue(description_.startupWMClass) + "\n";
  }
  if (!description_.categories.empty()) text += "Categories=" + listValue(description_.categories) + "\n";
  if (!description_.keywords.empty()) text += "Keywords=" + listValue(description_.keywords) + "\n";
  text += std::string(kFingerprintKey) + "=" + fingerprint(text) + "\n";
  return text;
}

std::vector<XdgLauncherEntry::Outcome> XdgLauncherEntry::install() const {
  std::vector<Outcome> outcomes{installEntry()};
  for (const std::filesystem::path& icon : iconFiles()) outcomes.push_back(installIcon(icon));
  return outcomes;
}

XdgLauncherEntry::Outcome XdgLauncherEntry::installEntry() const {
  const auto file = entryFile();
  if (!file) return {{}, Outcome::Kind::failed, "neither XDG_DATA_HOME nor HOME names a folder for the launcher entry"};
  const std::optional<std::string> text = entryText();
  if (!text) {
    return {*file, Outcome::Kind::failed,
            "the program's path " + program_.string() + " holds a line break, which a launcher entry cannot carry"};
  }
  const std::optional<Outcome> there = occupant(*file);
  if (!there) return write(*file, *text, "there was none");
  if (there->kind != Outcome::Kind::current) return *there;

  const auto old = readRegularFile(*file, kEntryByteLimit);
  if (!old) return {*file, Outcome::Kind::leftAlone, old.error().message};
  const auto keys = desktop_entry::mainGroup(*old);
  const auto mark = keys.find(kFingerprintKey);
  if (mark == keys.end()) {
    return {*file, Outcome::Kind::leftAlone, file->string() + " was not written by " + description_.name};
  }
  const auto exec = keys.find("Exec");
  const std::optional<std::string> started =
      exec == keys.end() ? std::nullopt : desktop_entry::programOf(exec->second);
  if (!started || *started != program_.string()) {
    return write(*file, *text, started ? "it started " + *started : "it started nothing");
  }
  if (mark->second != desktop_entry::mainGroup(*text).at(std::string(kFingerprintKey))) {
    return write(*file, *text, "it was written by another version");
  }
  return {*file, Outcome::Kind::current, {}};
}

XdgLauncherEntry::Outcome XdgLauncherEntry::installIcon(const std::filesystem::path& relative) const {
  const auto theme = iconThemeFolder();
  if (!theme) return {{}, Outcome::Kind::failed, "neither XDG_DATA_HOME nor HOME names a folder for the icons"};
  const std::filesystem::path file = *theme / relative;
  const auto icon = readRegularFile(iconTheme_ / relative, kIconByteLimit);
  if (!icon) return {file, Outcome::Kind::failed, "the icon to install: " + icon.error().message};
  const std::optional<Outcome> there = occupant(file);
  if (!there) return write(file, *icon, "there was none");
  if (there->kind != Outcome::Kind::current) return *there;
  const auto old = readRegularFile(file, kIconByteLimit);
  if (!old) return {file, Outcome::Kind::leftAlone, old.error().message};
  if (*old == *icon) return {file, Outcome::Kind::current, {}};
  return write(file, *icon, "it showed another picture");
}

}  // namespace platform::linux_qt
