#pragma once

// SHA-256 of a file, streamed so that memory use does not grow with its size.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Reads the file in pieces of 1 MiB. Fails with the system's error when the
// file cannot be opened or read.
std::expected<Sha256Digest, std::error_code> sha256OfFile(const std::filesystem::path& file);

// The same for a file already open for reading, read from where it stands to
// its end; the descriptor stays open.
std::expected<Sha256Digest, std::error_code> sha256OfOpenFile(int fd);

// A SHA-256 fed piece by piece, for bytes digested on their way elsewhere
// (copied into another file) rather than read from a file of their own.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed; fails when the digest library did at any
  // step. The stream is spent afterwards.
  std::expected<Sha256Digest, std::error_code> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Two lower-case hexadecimal digits per byte, no separators.
std::string lowerHex(std::span<const std::uint8_t> bytes);

}  // namespace platform
