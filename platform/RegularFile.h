#pragma once

// Reading files that someone else could have put where we look (an autostart
// entry, the defaults file, a file named on the command line, a model file):
// only a regular file is read, and only up to a size that fits its kind. A
// FIFO never holds the reader, and a link to a device (/dev/zero, a
// terminal) is looked at without opening what it points to.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// Caps for the kinds of files read this way.
inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

struct FileReadError {
  enum class Kind {
    missing,     // nothing at the path (or a link to nothing)
    notRegular,  // a folder, FIFO, socket or device, or a link to one
    tooLarge,    // larger than the cap
    unreadable,  // anything else: no right to read it, an I/O error...
  };
  Kind kind = Kind::unreadable;
  // One sentence naming the path: "... is not a regular file (it is a FIFO)",
  // "... is larger than 4 MiB", "... does not exist", "... cannot be read: ...".
  std::string message;
  std::error_code code;  // errno's code, for missing and unreadable
};

// "4 MiB", "64 KiB", "100 bytes": a cap as the messages write it.
std::string byteCountText(std::uint64_t bytes);

// The whole content of the regular file at `path` (a final symbolic link is
// followed only to a regular file), when it holds at most `limit` bytes. A
// file that grows past the limit while it is read fails as tooLarge after at
// most limit + 1 bytes.
std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path,
                                                          std::uint64_t limit);

// The same checks without reading: the file's size when `path` is a regular
// file of at most `limit` bytes. For files that a library opens by path.
std::expected<std::uint64_t, FileReadError> checkRegularFile(const std::filesystem::path& path,
                                                             std::uint64_t limit);

}  // namespace platform
