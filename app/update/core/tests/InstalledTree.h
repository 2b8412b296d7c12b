#pragma once

// An installed build for install tests: bundle entries written out as
// files, release archives written where a server serves them, and a
// snapshot of a tree that shows whether anything in it changed.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/update/core/tests/TestArchives.h"
#include "platform/testing/TestFolder.h"

namespace update_testing {

// Writes bundle entries (named "Hovra.app/...") into the folder `holder`,
// with their modes: a build as it lies installed.
inline void installEntries(const std::filesystem::path& holder, const std::vector<ArchiveEntry>& entries) {
  for (const ArchiveEntry& entry : entries) {
    const std::filesystem::path path = holder / entry.name;
    if (entry.type == EntryType::folder) {
      std::filesystem::create_directories(path);
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << entry.content;
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(entry.mode));
  }
}

// writeArchive, making the archive's folder first.
inline void writeServed(const std::filesystem::path& file, ArchiveFormat format,
                        const std::vector<ArchiveEntry>& entries) {
  std::filesystem::create_directories(file.parent_path());
  writeArchive(file, format, entries);
}

// Every item under `root`: its kind and permission bits, and a file's bytes.
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> items;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    std::string description = std::to_string(info.st_mode);
    if (S_ISREG(info.st_mode)) description += " " + platform::testing::TestFolder::read(it->path());
    items[fs::relative(it->path(), root).string()] = description;
  }
  return items;
}

}  // namespace update_testing
