/*
 * Keeps the API key in a file and reads it back for the code that needs it. Storing and reading
 * both go through check, so a file edited by hand into something else reads as no key. store ends
 * the key with a line break, which read strips again before it checks the text.
 */
#include "platform/translation/TranslationServerKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/PlainFile.h"

namespace platform {

namespace {

bool isKeyCharacter(char c) { return c > 0x20 && c < 0x7F; }

}  // namespace

std::expected<void, std::string> TranslationServerKey::check(std::string_view key) {
  if (key.size() > maxLength)
    return std::unexpected("An API key is at most " + std::to_string(maxLength) + " characters long.");
  for (const char c : key)
    if (!isKeyCharacter(c))
      return std::unexpected(std::string("An API key holds only letters, digits and punctuation, without spaces."));
  return {};
}

std::string TranslationServerKey::read() const {
  const auto opened = openPlainFile(file_, O_RDONLY, Names::one);
  if (!opened) return {};
  const int fd = *opened;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0 && status.st_uid == ::geteuid()) {
    // Put in place by hand with wider rights: the key is the user's alone.
    ::fchmod(fd, status.st_mode & 0700);
  }
  // Room for the longest key, 256 characters, and a line end of two bytes. A line of 257
  // characters still arrives whole, so check refuses it for its length; a smaller buffer would cut
  // it down to a key that looks valid.
  std::array<char, maxLength + 2> buffer{};
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string_view text(buffer.data(), got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty() || !check(text)) return {};
  return std::string(text);
}

std::expected<void, std::string> TranslationServerKey::store(std::string_view key) const {
  if (auto valid = check(key); !valid) return valid;
  std::error_code error;
  // check lets an empty key through, so it gets this far. Removing a file that does not exist is
  // no error, so clearing a key twice succeeds.
  if (key.empty()) {
    std::filesystem::remove(file_, error);
    if (error) return std::unexpected("Hovra couldn't remove the stored API key: " + error.message() + ".");
    return {};
  }
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return std::unexpected("Hovra couldn't make the folder for the API key: " + error.message() + ".");
  // The temporary file is made with mode 0600 and renamed into place.
  if (auto written = writeFileAtomically(file_, std::string(key) + "\n"); !written)
    return std::unexpected("Hovra couldn't store the API key: " + written.error() + ".");
  return {};
}

}  // namespace platform
