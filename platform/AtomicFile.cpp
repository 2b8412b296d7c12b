#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/PlainFile.h"

namespace platform {
namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

}  // namespace

std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                                                     mode_t mode) {
  // What stands there now, a final link followed: anything but a regular
  // file is someone's FIFO or device, never to be replaced by ours.
  struct stat target {};
  if (::stat(file.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode)) {
      std::string what(fileKindName(target.st_mode));
      struct stat link {};
      if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) what = "a symbolic link to " + what;
      return std::unexpected(file.string() + " is not a regular file (it is " + what + ")");
    }
  } else if (errno != ENOENT) {
    return std::unexpected("cannot look at " + file.string() + ": " + errorText(errno));
  }
  std::string tmpl = file.string() + ".tmp-XXXXXX";
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected("cannot create a temporary file beside " + file.string() + ": " + errorText(errno));
  }
  if (mode != 0600) ::fchmod(fd, mode);
  const auto fail = [&](const std::string& what) {
    const int error = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(what + ": " + errorText(error));
  };
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      return fail("cannot write " + tmpl);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return fail("cannot write " + tmpl);
  }
  if (::close(fd) != 0) return fail("cannot write " + tmpl);
  if (std::rename(tmpl.c_str(), file.c_str()) != 0) return fail("cannot replace " + file.string());
  return {};
}

}  // namespace platform
