#pragma once

#include <filesystem>

// Paths inside the running application folder (Hovra.app/Contents/...),
// found from the executable's own location.
namespace AppBundle {

// Hovra.app
std::filesystem::path bundleDir();
// Hovra.app/Contents
std::filesystem::path contentsDir();
// Hovra.app/Contents/Resources
std::filesystem::path resourcesDir();
// Hovra.app/Contents/Frameworks
std::filesystem::path frameworksDir();
// The executable itself.
std::filesystem::path executablePath();

}  // namespace AppBundle
