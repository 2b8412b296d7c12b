#include "app/update/core/BundleCopy.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> failure(const std::string& what, const fs::path& path, const std::error_code& error) {
  return std::unexpected(what + " " + path.string() + ": " + error.message());
}

class TreeCopy {
 public:
  TreeCopy(const fs::path& source, const BundleCopyCheck& beforeEach) : source_(source), beforeEach_(beforeEach) {}

  // Copies the entry at `relative` under the source to `to`. Folders are
  // filled while they are still writable and get their own permissions
  // afterwards, so a read-only folder is copied as readily as any other.
  std::expected<void, std::string> copy(const fs::path& relative, const fs::path& to, bool followLink) {
    if (beforeEach_) {
      if (auto checked = beforeEach_(relative); !checked) return checked;
    }
    const fs::path from = relative.empty() ? source_ : source_ / relative;
    std::error_code error;
    const fs::file_status status = followLink ? fs::status(from, error) : fs::symlink_status(from, error);
    if (error) return failure("could not look at", from, error);

    switch (status.type()) {
      case fs::file_type::symlink:
        fs::copy_symlink(from, to, error);
        if (error) return failure("could not copy the link", from, error);
        return {};
      case fs::file_type::regular:
        fs::copy_file(from, to, error);
        if (error) return failure("could not copy", from, error);
        fs::permissions(to, status.permissions(), error);
        if (error) return failure("could not set the permissions of", to, error);
        return {};
      case fs::file_type::directory: {
        // The bundle's own folder exists already (the hidden one).
        if (!relative.empty()) {
          fs::create_directory(to, error);
          if (error) return failure("could not make the folder", to, error);
        }
        std::vector<fs::path> names;
        for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
          names.push_back(it->path().filename());
        }
        if (error) return failure("could not read the folder", from, error);
        for (const fs::path& name : names) {
          if (auto copied = copy(relative / name, to / name, false); !copied) return copied;
        }
        fs::permissions(to, status.permissions(), error);
        if (error) return failure("could not set the permissions of", to, error);
        return {};
      }
      default:
        return std::unexpected(from.string() + " is neither a file, a folder nor a link");
    }
  }

 private:
  const fs::path& source_;
  const BundleCopyCheck& beforeEach_;
};

}  // namespace

void removeTree(const fs::path& folder) {
  // Folders copied from a read-only source are read-only themselves; they
  // are opened up first so that their entries can go.
  std::error_code error;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(folder, error);
}

std::expected<void, std::string> copyBundle(const fs::path& source, const fs::path& destination,
                                            const BundleCopyCheck& beforeEach) {
  std::error_code error;
  if (!fs::is_directory(source, error)) return std::unexpected(source.string() + " is not a folder");
  if (fs::exists(fs::symlink_status(destination, error))) {
    return std::unexpected(destination.string() + " exists already");
  }

  std::string pattern = (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return failure("could not make a folder beside", destination, std::error_code(errno, std::generic_category()));
  }
  const fs::path hidden(pattern);

  auto copied = TreeCopy(source, beforeEach).copy({}, hidden, true);
  if (copied) {
    // Never over something that appeared at the destination meanwhile.
    if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
      copied = failure("could not move the copy to", destination, std::error_code(errno, std::generic_category()));
    }
  }
  if (!copied) removeTree(hidden);
  return copied;
}
