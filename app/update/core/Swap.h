#pragma once

// Putting one application folder in the place of another, only ever by
// renaming (never a copy), so that at every moment each build is whole at
// one path or another.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/update/core/UpdateError.h"

// The file operations a swap makes; tests bring a version that fails on cue.
class FileOperations {
 public:
  virtual ~FileOperations() = default;
  // Swaps the two paths in one step; both must exist. EINVAL when the
  // filesystem cannot.
  virtual std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes whatever is at `path`; a failure (nothing there) is ignored.
  virtual void removeAll(const std::filesystem::path& path) = 0;

  // The operations of this system: renameat2 with RENAME_EXCHANGE, rename.
  static FileOperations& system();
};

// Why a replacement failed.
struct ReplaceFailure {
  std::string description;  // for the log
  // Set when the place lost its build: the build that was there lies only
  // at this path now.
  std::optional<std::filesystem::path> stranded;
};

// Puts `incoming` at `place` and what was at `place` at `aside` (which must
// be free). One exchange, then a rename of what came out to `aside`; where
// the filesystem cannot exchange, `place` is renamed to `aside` and
// `incoming` to `place`, and when that second rename fails the first is
// undone. On any failure the place holds what it held, except when the undo
// fails as well (`stranded`).
std::expected<void, ReplaceFailure> replaceAt(const std::filesystem::path& incoming,
                                              const std::filesystem::path& place,
                                              const std::filesystem::path& aside, FileOperations& files);

// The install's swap: the new build at `newBundle` takes the place of the
// running one at `bundle`, which goes to `previous` ("Previous.app" in the
// work folder; anything left there first is removed). Fails as
// UpdateError::replace. When the running build could not be put back, it
// is renamed to "Hovra.app" beside `previous` where that is free, and
// `stranded` says where it lies.
struct SwapFailure {
  UpdateFailure failure;
  std::optional<std::filesystem::path> stranded;
};
std::expected<void, SwapFailure> swapIn(const std::filesystem::path& newBundle,
                                        const std::filesystem::path& bundle,
                                        const std::filesystem::path& previous, FileOperations& files);
