#include "core/fonts/FontRegistration.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

bool hasTrueTypeExtension(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return extension == ".ttf";
}

}  // namespace

bool registerFontFolder(const std::filesystem::path& folder,
                        const FontFileRegistrar& registerFile) {
  // The whole listing comes first, so a listing that breaks off midway
  // registers nothing rather than an arbitrary part of the folder.
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return false;
    entries.push_back(it->path());
  }
  if (error) return false;

  bool any = false;
  for (const std::filesystem::path& entry : entries) {
    if (!hasTrueTypeExtension(entry)) continue;
    if (registerFile(entry)) any = true;
  }
  return any;
}

FontRegistration::FontRegistration(FontFileRegistrar registerFile)
    : registerFile_(std::move(registerFile)) {}

bool FontRegistration::run(const std::filesystem::path& folder) {
  std::call_once(once_, [&] { registered_ = registerFontFolder(folder, registerFile_); });
  return registered_;
}
