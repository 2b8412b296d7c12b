#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

// Registers one font file for this process; true when it took.
using FontFileRegistrar = std::function<bool(const std::filesystem::path& file)>;

// Lists the folder, then hands each entry whose extension, lower-cased, is
// ".ttf" to registerFile in the order of the listing. A file that fails does
// not stop the others. True when at least one registration took; a folder
// that is missing or cannot be listed gives false and registers nothing.
bool registerFontFolder(const std::filesystem::path& folder,
                        const FontFileRegistrar& registerFile);

// Registers a folder at most once. The first caller's folder is the one
// registered; callers that arrive meanwhile, on any thread, wait for it, and
// every caller gets that first answer whatever folder it names.
class FontRegistration {
 public:
  explicit FontRegistration(FontFileRegistrar registerFile);

  FontRegistration(const FontRegistration&) = delete;
  FontRegistration& operator=(const FontRegistration&) = delete;

  bool run(const std::filesystem::path& folder);

 private:
  FontFileRegistrar registerFile_;
  std::once_flag once_;
  bool registered_ = false;
};
