#include "platform/linux/XdgAutostartLoginItem.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <map>
#include <set>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/RegularFile.h"
#include "platform/linux/DesktopEntry.h"

namespace platform::linux_qt {
namespace {

// A desktop entry is a few lines; anything much larger is not ours.
constexpr std::uint64_t kEntryByteLimit = 64 * kKiB;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Whether the entry's own keys switch it off.
bool switchedOff(const std::map<std::string, std::string, std::less<>>& keys) {
  const auto hidden = keys.find("Hidden");
  const auto enabled = keys.find("X-GNOME-Autostart-enabled");
  return (hidden != keys.end() && hidden->second == "true") || (enabled != keys.end() && enabled->second == "false");
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string identifier, std::filesystem::path program,
                                             std::optional<std::string> configHome,
                                             std::optional<std::string> home)
    : identifier_(std::move(identifier)),
      program_(std::move(program)),
      configHome_(std::move(configHome)),
      home_(std::move(home)) {}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string identifier, std::filesystem::path program)
    : XdgAutostartLoginItem(std::move(identifier), std::move(program), environment("XDG_CONFIG_HOME"),
                            environment("HOME")) {}

std::expected<std::filesystem::path, LoginItemError> XdgAutostartLoginItem::entryFile() const {
  std::filesystem::path config;
  // A relative $XDG_CONFIG_HOME is to be ignored, like an unset one.
  if (configHome_ && !configHome_->empty() && configHome_->front() == '/') {
    config = *configHome_;
  } else if (home_ && !home_->empty()) {
    config = std::filesystem::path(*home_) / ".config";
  } else {
    return std::unexpected(LoginItemError::noConfigFolder);
  }
  return config / "autostart" / (identifier_ + ".desktop");
}

std::expected<std::string, LoginItemError> XdgAutostartLoginItem::execValue(const std::filesystem::path& program) {
  std::optional<std::string> value = desktop_entry::execValue(program);
  if (!value) return std::unexpected(LoginItemError::unsupportedProgram);
  return std::move(*value);
}

std::optional<std::string> XdgAutostartLoginItem::programOf(std::string_view execValue) {
  return desktop_entry::programOf(execValue);
}

std::expected<void, LoginItemError> XdgAutostartLoginItem::registerItem() {
  const auto file = entryFile();
  if (!file) return std::unexpected(file.error());
  const auto exec = execValue(program_);
  if (!exec) return std::unexpected(exec.error());
  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return std::unexpected(LoginItemError::cannotWrite);
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Hovra\n"
      "Exec=" + *exec + "\n";
  if (!writeFileAtomically(*file, text)) return std::unexpected(LoginItemError::cannotWrite);
  return {};
}

std::expected<void, LoginItemError> XdgAutostartLoginItem::unregisterItem() {
  const auto file = entryFile();
  if (!file) return std::unexpected(file.error());
  std::error_code error;
  std::filesystem::remove(*file, error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(LoginItemError::cannotRemove);
  return {};
}

std::optional<std::string> XdgAutostartLoginItem::startedProgram() const {
  const auto file = entryFile();
  if (!file) return std::nullopt;
  // Anyone's program could have put something else there: only a regular
  // file of a desktop entry's size is read.
  const auto text = readRegularFile(*file, kEntryByteLimit);
  if (!text) {
    if (text.error().kind != FileReadError::Kind::missing) {
      // Once per problem: the status is asked again and again.
      static std::mutex mutex;
      static std::set<std::string> told;
      const std::lock_guard lock(mutex);
      if (told.size() < 16 && told.insert(text.error().message).second) {
        Logger("com.tavrinlabs.hovra", "login item").error("ignored the autostart entry: " + text.error().message);
      }
    }
    return std::nullopt;
  }
  const auto keys = desktop_entry::mainGroup(*text);
  const auto exec = keys.find("Exec");
  if (switchedOff(keys) || exec == keys.end()) return std::nullopt;
  return programOf(exec->second);
}

bool XdgAutostartLoginItem::isEnabled() const {
  const std::optional<std::string> program = startedProgram();
  return program && *program == program_.string();
}

bool XdgAutostartLoginItem::followMove() {
  const std::optional<std::string> program = startedProgram();
  if (!program || *program == program_.string() || program->empty() || (*program)[0] != '/') return false;
  std::error_code error;
  // symlink_status: a link left where the old program stood still counts as
  // something there, and is not ours to judge.
  if (std::filesystem::symlink_status(*program, error).type() != std::filesystem::file_type::not_found) return false;
  const Logger log("com.tavrinlabs.hovra", "login item");
  if (!registerItem()) {
    log.error("could not point the autostart entry at the moved application");
    return false;
  }
  log.log("the autostart entry now starts the moved application");
  return true;
}

}  // namespace platform::linux_qt
