#include "app/update/core/InstallPlaces.h"

#include "app/update/core/BundlePlace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleIdentifier = HOVRA_BUNDLE_ID;

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

// The device of `path`, or of the nearest folder above it that exists: where
// it would be made.
std::optional<dev_t> deviceOf(fs::path path) {
  path = path.lexically_normal();
  for (;;) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return info.st_dev;
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

}  // namespace

fs::path updateWorkDirectory(std::optional<std::string_view> xdgCacheHome,
                             std::optional<std::string_view> home) {
  fs::path caches;
  if (xdgCacheHome && xdgCacheHome->starts_with('/')) {
    caches = *xdgCacheHome;
  } else if (home && !home->empty()) {
    caches = fs::path(*home) / ".cache";
  } else {
    caches = fs::temp_directory_path();
  }
  return caches / std::string(kBundleIdentifier) / std::string(kWorkFolderName);
}

fs::path updateWorkDirectory() {
  return updateWorkDirectory(environment("XDG_CACHE_HOME"), environment("HOME"));
}

fs::path installWorkFolder(const fs::path& workDirectory, const fs::path& bundle) {
  const fs::path holder = bundle.parent_path();
  const auto work = deviceOf(workDirectory);
  const auto there = deviceOf(holder);
  if (work && there && *work == *there) return workDirectory;
  return holder / std::string(kHiddenWorkFolderName);
}

bool isPreviousBundlePlace(const fs::path& previous, const fs::path& bundle,
                           const fs::path& workDirectory) {
  const fs::path place = previous.lexically_normal();
  const std::array<fs::path, 2> allowed = {
      workDirectory / std::string(kPreviousBundleName),
      bundle.parent_path() / std::string(kHiddenWorkFolderName) / std::string(kPreviousBundleName),
  };
  for (const fs::path& candidate : allowed) {
    if (place == candidate.lexically_normal()) return true;
  }
  return false;
}

BundlePlaceProbe BundlePlaceProbe::system() {
  return {
      .exists = [](const fs::path& path) {
        std::error_code ignored;
        return fs::exists(path, ignored);
      },
      .writable = [](const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; },
      .onReadOnlyFilesystem = [](const fs::path& path) { return isOnReadOnlyFilesystem(path); },
  };
}

bool canReplaceBundle(const fs::path& bundle, const BundlePlaceProbe& probe) {
  // A build on a mounted volume, in a translocated copy or on a read-only
  // filesystem should be moved first, never replaced where it lies.
  if (!probe.exists(bundle)) return false;
  if (isTransientBundlePlace(bundle, probe.onReadOnlyFilesystem)) return false;
  return probe.writable(bundle.parent_path()) && probe.writable(bundle);
}
