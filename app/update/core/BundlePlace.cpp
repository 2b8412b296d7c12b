#include "app/update/core/BundlePlace.h"

#include <sys/statvfs.h>

#include <array>
#include <string>
#include <string_view>

namespace {

// Where removable media and other volumes are mounted: the desktop's own
// places, the administrator's, and the name a copied-over habit may bring.
constexpr std::array<std::string_view, 4> kVolumeFolders = {"/media/", "/run/media/", "/mnt/", "/Volumes/"};
constexpr std::string_view kTranslocated = "/AppTranslocation/";

}  // namespace

bool isOnReadOnlyFilesystem(const std::filesystem::path& path) {
  struct statvfs filesystem {};
  if (::statvfs(path.c_str(), &filesystem) != 0) return false;
  return (filesystem.f_flag & ST_RDONLY) != 0;
}

bool isTransientBundlePlace(const std::filesystem::path& bundle,
                            const std::function<bool(const std::filesystem::path&)>& isReadOnly) {
  const std::string text = bundle.generic_string();
  for (const std::string_view folder : kVolumeFolders) {
    if (text.starts_with(folder)) return true;
  }
  if (text.find(kTranslocated) != std::string::npos) return true;
  return isReadOnly && isReadOnly(bundle);
}

bool isTransientBundlePlace(const std::filesystem::path& bundle) {
  return isTransientBundlePlace(bundle, isOnReadOnlyFilesystem);
}
