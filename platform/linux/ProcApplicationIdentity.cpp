#include "platform/linux/ProcApplicationIdentity.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::linux_qt {
namespace {

// The value of one NAME=value pair of a NUL-separated environment.
std::optional<std::string_view> variable(std::string_view environment, std::string_view name) {
  while (!environment.empty()) {
    const std::size_t end = environment.find('\0');
    const std::string_view pair = environment.substr(0, end);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A process's environment is at most a few hundred kilobytes; more than
// this is not one we read.
constexpr std::streamsize largestEnvironment = 1 << 20;

std::string environmentOf(ProcessID process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/environ", std::ios::binary);
  if (!file) return {};
  std::string text(static_cast<std::size_t>(largestEnvironment), '\0');
  file.read(text.data(), largestEnvironment);
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

}  // namespace

std::optional<std::string> launchedDesktopEntry(std::string_view environment, ProcessID process) {
  const auto file = variable(environment, "GIO_LAUNCHED_DESKTOP_FILE");
  const auto launched = variable(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID");
  if (!file || !launched || *launched != std::to_string(process)) return std::nullopt;
  const std::filesystem::path path(*file);
  if (path.extension() != ".desktop" || path.stem().empty()) return std::nullopt;
  return path.stem().string();
}

bool isElectronExecutable(const std::filesystem::path& executable) {
  if (executable.filename().string().starts_with("electron")) return true;
  const std::filesystem::path resources = executable.parent_path() / "resources";
  std::error_code error;
  return std::filesystem::is_regular_file(resources / "app.asar", error) ||
         std::filesystem::is_directory(resources / "app", error);
}

std::optional<std::filesystem::path> procExecutable(ProcessID process) {
  if (process <= 0) return std::nullopt;
  std::error_code error;
  // A replaced or deleted executable reads as "<path> (deleted)"; the file
  // name before that mark is still the program's.
  std::string link = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error).string();
  if (error || link.empty()) return std::nullopt;
  constexpr std::string_view deleted = " (deleted)";
  if (link.ends_with(deleted)) link.resize(link.size() - deleted.size());
  return std::filesystem::path(link);
}

std::optional<ApplicationIdentity> procApplicationIdentity(ProcessID process) {
  const std::optional<std::filesystem::path> found = procExecutable(process);
  if (!found) return std::nullopt;
  const std::filesystem::path& executable = *found;

  ApplicationIdentity identity;
  identity.executable = executable.filename().string();
  if (identity.executable.empty()) return std::nullopt;
  identity.desktopEntry = launchedDesktopEntry(environmentOf(process), process);
  identity.electron = isElectronExecutable(executable);
  return identity;
}

}  // namespace platform::linux_qt
