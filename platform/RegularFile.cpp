#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/PlainFile.h"
#include "platform/UniqueFd.h"

namespace platform {
namespace {

using Kind = FileReadError::Kind;

std::unexpected<FileReadError> failure(Kind kind, std::string message, std::error_code code = {}) {
  return std::unexpected(FileReadError{kind, std::move(message), code});
}

std::unexpected<FileReadError> errnoFailure(const std::filesystem::path& path, int error) {
  const std::error_code code(error, std::generic_category());
  if (error == ENOENT) return failure(Kind::missing, path.string() + " does not exist", code);
  return failure(Kind::unreadable, path.string() + " cannot be read: " + code.message(), code);
}

// A handle on what stands at the path, a final link followed, that reads
// nothing: opening it this way runs no device's open and cannot wait on a
// FIFO. Checked to be a regular file within the cap.
std::expected<struct stat, FileReadError> lookAt(const std::filesystem::path& path, int fd, std::uint64_t limit) {
  if (fd < 0) return errnoFailure(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errnoFailure(path, errno);
  if (!S_ISREG(st.st_mode)) {
    std::string what(fileKindName(st.st_mode));
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) what = "a symbolic link to " + what;
    return failure(Kind::notRegular, path.string() + " is not a regular file (it is " + what + ")");
  }
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
    return failure(Kind::tooLarge, path.string() + " is larger than " + byteCountText(limit));
  }
  return st;
}

}  // namespace

std::string byteCountText(std::uint64_t bytes) {
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::expected<std::uint64_t, FileReadError> checkRegularFile(const std::filesystem::path& path,
                                                             std::uint64_t limit) {
  const UniqueFd handle(::open(path.c_str(), O_PATH | O_CLOEXEC));
  const auto st = lookAt(path, handle.get(), limit);
  if (!st) return std::unexpected(st.error());
  return static_cast<std::uint64_t>(st->st_size);
}

std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path,
                                                          std::uint64_t limit) {
  const UniqueFd handle(::open(path.c_str(), O_PATH | O_CLOEXEC));
  const auto st = lookAt(path, handle.get(), limit);
  if (!st) return std::unexpected(st.error());

  // Reopened for reading through the handle, so it is the very file looked
  // at, whatever has been put at the path since. Without /proc, the path
  // itself is opened (without blocking) and must still be that file.
  const std::string reopen = "/proc/self/fd/" + std::to_string(handle.get());
  int opened = ::open(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0 && errno == ENOENT) {
    opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat now {};
    if (opened >= 0 && (::fstat(opened, &now) != 0 || now.st_dev != st->st_dev || now.st_ino != st->st_ino)) {
      ::close(opened);
      return failure(Kind::unreadable, path.string() + " cannot be read: it was replaced while it was opened");
    }
  }
  if (opened < 0) return errnoFailure(path, errno);
  const UniqueFd file(opened);

  std::string content;
  content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st->st_size, limit)));
  char buffer[64 * 1024];
  while (content.size() <= limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit + 1 - content.size()));
    const ssize_t n = ::read(file.get(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoFailure(path, errno);
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (content.size() > limit) {
    return failure(Kind::tooLarge, path.string() + " is larger than " + byteCountText(limit));
  }
  return content;
}

}  // namespace platform
