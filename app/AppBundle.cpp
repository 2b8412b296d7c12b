#include "app/AppBundle.h"

#include <system_error>

namespace AppBundle {

std::filesystem::path executablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : exe;
}

std::filesystem::path contentsDir() {
  // The executable sits in Contents/MacOS.
  return executablePath().parent_path().parent_path();
}

std::filesystem::path bundleDir() { return contentsDir().parent_path(); }

std::filesystem::path resourcesDir() { return contentsDir() / "Resources"; }

std::filesystem::path frameworksDir() { return contentsDir() / "Frameworks"; }

}  // namespace AppBundle
