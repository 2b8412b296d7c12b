#pragma once

// The folder that holds the reading models' files: what is installed, what is
// still to fetch, and removal that spares files other kept models share.
//
// A model file lives at the store folder plus its repository path; while it
// downloads, its bytes collect beside it in the same name with ".partial"
// appended. The store keeps no state of its own: every answer is read from
// the disk when asked, and asking creates nothing.

#include "ocr/OCRModelCatalog.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace ocr {

class OCRModelStore {
 public:
  // A store on any folder. Nothing is created on disk.
  explicit OCRModelStore(std::filesystem::path directory);

  // The user's data folder ($XDG_DATA_HOME when it is an absolute path, else
  // ~/.local/share), then `applicationFolderName`, "models" and the catalog's
  // repository name.
  static std::filesystem::path defaultDirectory(std::string_view applicationFolderName);

  const std::filesystem::path& directory() const { return directory_; }

  // The store folder with a repository path appended.
  std::filesystem::path url(std::string_view relativePath) const;

  // The file exists at its store path with exactly its catalog size.
  bool hasFile(const OCRModelFile& file) const;
  // hasFile holds for each of the model's files (in the order of files()).
  bool isInstalled(const OCRModel& model) const;
  // The summed sizes of the model's files that hasFile rejects; partial files
  // do not reduce it.
  std::int64_t bytesToFetch(const OCRModel& model) const;

  // Deletes the model's files and their partial files, except those that one
  // of `keep` also uses (`model` itself in `keep` protects nothing). Missing
  // files are no error; folders are never deleted.
  void remove(const OCRModel& model, std::span<const OCRModel> keep) const;

  // The size of the item at `path`, or none when it cannot be read.
  static std::optional<std::int64_t> fileSize(const std::filesystem::path& path);

 private:
  std::filesystem::path directory_;
};

}  // namespace ocr
