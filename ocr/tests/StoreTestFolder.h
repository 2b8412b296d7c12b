#pragma once

// A fresh folder per test, removed afterwards, with helpers to lay out files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ocr::testing {

class StoreTestFolder {
 public:
  StoreTestFolder() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "hovra-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder";
    path_ = pattern;
  }
  ~StoreTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  StoreTestFolder(const StoreTestFolder&) = delete;
  StoreTestFolder& operator=(const StoreTestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A file of `size` bytes (sparse, so catalog-sized files cost nothing).
  static void writeSized(const std::filesystem::path& file, std::int64_t size) {
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream out(file, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(size));
  }

  static void writeText(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  static std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ocr::testing
