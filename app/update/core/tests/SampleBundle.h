#pragma once

// A small application folder for tests of copying and moving one, with each
// kind of entry a bundle holds: plain files, an executable, read-only files,
// a read-only folder, links to files and folders inside it, and a link that
// points nowhere. A snapshot of a tree tells whether a copy kept every
// entry's kind, permission bits and content or link target.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "app/update/core/BundleCopy.h"
#include "platform/testing/TestFolder.h"

namespace update_testing {

// Makes the folder `bundle` (which must not exist) with the sample entries.
inline void writeSampleBundle(const std::filesystem::path& bundle) {
  namespace fs = std::filesystem;
  const auto write = [&](const fs::path& relative, std::string_view content, fs::perms mode) {
    const fs::path file = bundle / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(file, mode);
  };
  write("Contents/Info.plist", "<plist><dict><key>CFBundleVersion</key><string>6</string></dict></plist>",
        fs::perms(0644));
  write("Contents/MacOS/hovra", "#!/bin/sh\nexit 0\n", fs::perms(0755));
  write("Contents/Frameworks/libonnxruntime.so.1.24.3", "library", fs::perms(0755));
  fs::create_symlink("libonnxruntime.so.1.24.3", bundle / "Contents/Frameworks/libonnxruntime.so.1");
  write("Contents/Resources/Fonts/Face.ttf", std::string(3000, 'f'), fs::perms(0444));
  fs::create_directory_symlink("Resources/Fonts", bundle / "Contents/Fonts");
  fs::create_symlink("/nonexistent/elsewhere", bundle / "Contents/Resources/dangling");
  write("Contents/Resources/Sealed/README", "sealed", fs::perms(0400));
  fs::permissions(bundle / "Contents/Resources/Sealed", fs::perms(0555));
  fs::create_directories(bundle / "Contents/Empty");
}

// Every entry under `root` by its path relative to it: kind and permission
// bits, then the content of a file or the target of a link.
inline std::map<std::string, std::string> treeSnapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    struct stat info {};
    ::lstat(path.c_str(), &info);
    std::string description = std::to_string(info.st_mode) + " ";
    if (S_ISLNK(info.st_mode)) {
      description += fs::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      description += platform::testing::TestFolder::read(path);
    }
    entries[fs::relative(path, root).string()] = description;
  }
  return entries;
}

// A temporary folder that may come to hold read-only folders: they are
// opened up before it is removed, so that a user other than root can.
class BundleFolder {
 public:
  ~BundleFolder() { removeTree(path()); }

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  platform::testing::TestFolder folder_;
};

}  // namespace update_testing
