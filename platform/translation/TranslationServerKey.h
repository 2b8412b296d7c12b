#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The translation server's API key, kept apart from the defaults file: in a
// file of its own that only the user may read (mode 0600), written whole or
// not at all. Nothing here logs the key or puts it into an error.
//
// A key is one line of printable ASCII without spaces, at most `maxLength`
// characters; anything else is refused before it is stored, and a file that
// does not hold one reads as no key.
class TranslationServerKey {
 public:
  static constexpr std::size_t maxLength = 256;

  explicit TranslationServerKey(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // The stored key; empty when none is stored or the file cannot be read.
  // A file that others may read is made the user's alone first.
  std::string read() const;
  bool isSet() const { return !read().empty(); }

  // Stores `key` (an empty key removes the file). The error is a sentence
  // for the user; it never holds the key.
  std::expected<void, std::string> store(std::string_view key) const;

  // Whether `key` may be stored: a sentence saying why not, else nothing.
  static std::expected<void, std::string> check(std::string_view key);

 private:
  std::filesystem::path file_;
};

}  // namespace platform
