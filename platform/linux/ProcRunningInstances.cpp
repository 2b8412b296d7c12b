#include "platform/linux/ProcRunningInstances.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <system_error>

namespace platform::linux_qt {
namespace {

// The process id a /proc entry is named after, or none for the other entries.
std::optional<ProcessID> processIDOf(const std::string& name) {
  ProcessID id = 0;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), end, id);
  if (error != std::errc() || stop != end || id <= 0) return std::nullopt;
  return id;
}

}  // namespace

ProcRunningInstances::ProcRunningInstances(IdentifierReader readIdentifier, ProcessID self)
    : readIdentifier_(std::move(readIdentifier)), self_(self) {}

std::optional<std::filesystem::path> ProcRunningInstances::bundleOfExecutable(
    const std::filesystem::path& executable) {
  const std::filesystem::path macOS = executable.parent_path();
  const std::filesystem::path contents = macOS.parent_path();
  const std::filesystem::path bundle = contents.parent_path();
  if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  if (bundle.extension() != ".app" || bundle.stem().empty()) return std::nullopt;
  return bundle;
}

std::vector<RunningInstance> ProcRunningInstances::others(std::string_view bundleIdentifier) {
  std::vector<RunningInstance> found;
  const uid_t user = ::geteuid();
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc", std::filesystem::directory_options::skip_permission_denied,
                                              error);
  if (error) return found;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::optional<ProcessID> id = processIDOf(entry.path().filename().string());
    if (!id || *id == self_) continue;
    // A process's folder in /proc belongs to the user it runs as.
    struct stat owner {};
    if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != user) continue;
    // A process may end at any point here; whatever cannot be read is passed over.
    const std::filesystem::path executable = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (error) continue;
    const std::optional<std::filesystem::path> bundle = bundleOfExecutable(executable);
    if (!bundle) continue;
    const std::optional<std::string> identifier = readIdentifier_(*bundle / "Contents" / "Info.plist");
    if (identifier != bundleIdentifier) continue;
    found.push_back({*id, *bundle});
  }
  return found;
}

bool ProcRunningInstances::askToQuit(const RunningInstance& instance) {
  // 0 and negative numbers would reach whole process groups.
  if (instance.processID <= 0 || instance.processID == self_) return false;
  return ::kill(instance.processID, SIGTERM) == 0;
}

}  // namespace platform::linux_qt
