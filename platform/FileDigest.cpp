#include "platform/FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

std::expected<Sha256Digest, std::error_code> sha256OfFile(const std::filesystem::path& file) {
  // Closed on every path; a failure to close a file only read changes nothing.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
  return sha256OfOpenFile(fd.get());
}

struct Sha256Stream::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool failed = !digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1;
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  if (context_->failed || bytes.empty()) return;
  if (EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) != 1) context_->failed = true;
}

std::expected<Sha256Digest, std::error_code> Sha256Stream::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (context_->failed || EVP_DigestFinal_ex(context_->digest.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    context_->failed = true;
    return std::unexpected(std::make_error_code(std::errc::io_error));
  }
  context_->failed = true;  // spent
  return digest;
}

std::expected<Sha256Digest, std::error_code> sha256OfOpenFile(int fd) {
  Sha256Stream stream;
  std::vector<std::uint8_t> piece(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    stream.update(std::span(piece.data(), static_cast<std::size_t>(n)));
  }
  return stream.finish();
}

std::string lowerHex(std::span<const std::uint8_t> bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text += hex[byte >> 4];
    text += hex[byte & 0x0f];
  }
  return text;
}

}  // namespace platform
