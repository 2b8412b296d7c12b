#include "ocr/OCRModelStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace fs = std::filesystem;

namespace ocr {

namespace {

fs::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

fs::path userDataDirectory() {
  // A relative value is to be ignored, as if it were unset.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  return homeDirectory() / ".local" / "share";
}

fs::path partialPath(fs::path path) {
  path += ".partial";
  return path;
}

}  // namespace

OCRModelStore::OCRModelStore(fs::path directory) : directory_(std::move(directory)) {}

fs::path OCRModelStore::defaultDirectory(std::string_view applicationFolderName) {
  return userDataDirectory() / applicationFolderName / "models" /
         OCRModelCatalog::repository();
}

fs::path OCRModelStore::url(std::string_view relativePath) const {
  return directory_ / relativePath;
}

std::optional<std::int64_t> OCRModelStore::fileSize(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

bool OCRModelStore::hasFile(const OCRModelFile& file) const {
  return fileSize(url(file.path)) == file.bytes;
}

bool OCRModelStore::isInstalled(const OCRModel& model) const {
  for (const OCRModelFile& file : model.files())
    if (!hasFile(file)) return false;
  return true;
}

std::int64_t OCRModelStore::bytesToFetch(const OCRModel& model) const {
  std::int64_t total = 0;
  for (const OCRModelFile& file : model.files())
    if (!hasFile(file)) total += file.bytes;
  return total;
}

void OCRModelStore::remove(const OCRModel& model, std::span<const OCRModel> keep) const {
  std::unordered_set<OCRModelFile> spared;
  for (const OCRModel& kept : keep)
    if (kept.id != model.id)
      for (const OCRModelFile& file : kept.files()) spared.insert(file);

  for (const OCRModelFile& file : model.files()) {
    if (spared.contains(file)) continue;
    const fs::path path = url(file.path);
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(partialPath(path), ignored);
  }
}

}  // namespace ocr
