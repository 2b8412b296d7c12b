#pragma once

// The built-in catalog of reading models: three models made of a word detector,
// a word recogniser and the recogniser's character list, all fetched from one
// model repository. Each file is pinned by its size and SHA-256. The
// repository is, unless the build names an HTTPS one, the copy the build
// installs inside the application folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ocr {

// One file of the model repository.
struct OCRModelFile {
  std::string path;    // inside the repository, "/" between folders; same inside a store
  std::int64_t bytes = 0;  // exact size
  std::string sha256;  // expected digest, 64 lowercase hexadecimal digits

  // The download address: the catalog's download base with `path` appended.
  // Empty when there is no download base.
  std::string remoteURL() const;

  bool operator==(const OCRModelFile&) const = default;
};

struct OCRModel {
  std::string id;       // the value kept in the preferences
  std::string name;     // display name
  std::string summary;  // one sentence shown under the name
  OCRModelFile detector;
  OCRModelFile recognizer;
  OCRModelFile charset;
  float detectorThreshold = 0;    // probability above which a detector pixel is text
  float detectorUnclipRatio = 0;  // growth factor of detected boxes

  // The three files in the order every test, download and removal walks them:
  // charset, detector, recognizer.
  std::array<OCRModelFile, 3> files() const { return {charset, detector, recognizer}; }
  std::int64_t totalBytes() const { return charset.bytes + detector.bytes + recognizer.bytes; }

  bool operator==(const OCRModel&) const = default;
};

namespace OCRModelCatalog {

// The repository's name; also the name of a store's sub-folder.
std::string_view repository();
// The display name of the models' authors.
std::string_view author();
// The licence identifier the models are published under.
std::string_view usageTerms();
// The text detector the three models share comes from elsewhere: its
// authors, the licence it is published under, and its project's web page.
std::string_view detectorAuthor();
std::string_view detectorUsageTerms();
std::string_view detectorPageURL();
// The web page describing the models (the build setting
// HOVRA_MODEL_PAGE_URL); empty when the build names none.
std::string_view pageURL();
// A pinned revision of a remote repository; empty, since every file is
// pinned by its digest instead.
std::string_view revision();
// The HTTPS repository the build names (HOVRA_MODEL_REPOSITORY_URL), or
// empty for the one installed in the application folder.
std::string_view repositorySetting();
// Where the build installs the repository: Contents/Resources/models/
// <repository> of the application folder the running executable lies in.
std::filesystem::path installedRepository();
// The address a file's path is appended to (ends in "/"): the build's HTTPS
// repository, or else installedRepository() as a file: address. Empty only
// when neither can be made.
std::string_view downloadBase();

const OCRModel& accurate();
const OCRModel& compact();
const OCRModel& quick();
// accurate, compact, quick.
std::span<const OCRModel, 3> models();
std::string_view defaultModelID();

// The model whose id equals `id` exactly, or none.
std::optional<OCRModel> model(std::optional<std::string_view> id);

}  // namespace OCRModelCatalog

}  // namespace ocr

namespace ocr::detail {
inline void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace ocr::detail

template <>
struct std::hash<ocr::OCRModelFile> {
  std::size_t operator()(const ocr::OCRModelFile& f) const noexcept {
    std::size_t seed = std::hash<std::string>{}(f.path);
    ocr::detail::hashCombine(seed, std::hash<std::int64_t>{}(f.bytes));
    ocr::detail::hashCombine(seed, std::hash<std::string>{}(f.sha256));
    return seed;
  }
};

template <>
struct std::hash<ocr::OCRModel> {
  std::size_t operator()(const ocr::OCRModel& m) const noexcept {
    std::hash<ocr::OCRModelFile> fileHash;
    std::size_t seed = std::hash<std::string>{}(m.id);
    ocr::detail::hashCombine(seed, std::hash<std::string>{}(m.name));
    ocr::detail::hashCombine(seed, std::hash<std::string>{}(m.summary));
    ocr::detail::hashCombine(seed, fileHash(m.detector));
    ocr::detail::hashCombine(seed, fileHash(m.recognizer));
    ocr::detail::hashCombine(seed, fileHash(m.charset));
    ocr::detail::hashCombine(seed, std::hash<float>{}(m.detectorThreshold));
    ocr::detail::hashCombine(seed, std::hash<float>{}(m.detectorUnclipRatio));
    return seed;
  }
};
