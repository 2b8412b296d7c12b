#pragma once

// The folder that holds the reading models' files: what is installed, what is
// still to fetch, and removal that spares files other kept models share.
//
// A model file lives at the store folder plus its repository path; while it
// downloads, its bytes collect beside it in the same name with ".partial"
// appended, and while a download works on it, a lock file with ".lock"
// appended stands beside it. The store keeps no state of its own: every
// answer is read from the disk when asked, and asking creates nothing.

#include "ocr/OCRModelCatalog.h"
#include "platform/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace ocr {

// Why a download (or a digest) failed.
struct OCRModelStoreError {
  enum class Kind {
    // The store's own failures, each with a fixed message.
    badResponse,       // `status`: the server answered other than 200 or 206
    checksumMismatch,  // `path`: the repository path; its partial file was deleted
    incomplete,        // `path`: the transfer ended with the partial file of another size
    unreachable,       // the server could not be reached, or went silent
    notConfigured,     // the catalog does not say where to fetch from; nothing was fetched
    cancelled,         // the caller's stop token asked to stop; partial bytes are kept
    // Copies from the repository in the application folder, `path` the
    // repository path. Nothing of the file is left in the store.
    localFileMissing,      // the repository has no such file
    localFileNotPublished, // not a regular file of one name, of the catalog's size and digest
    // Failures passed on with the system's own description in `detail`.
    fileSystem,        // `path`: the local path concerned
    transfer,          // any other failure of the HTTP transfer
  };

  Kind kind = Kind::transfer;
  int status = 0;
  std::string path;
  std::string detail;

  static OCRModelStoreError badResponse(int status) { return {Kind::badResponse, status, {}, {}}; }
  static OCRModelStoreError checksumMismatch(std::string path) {
    return {Kind::checksumMismatch, 0, std::move(path), {}};
  }
  static OCRModelStoreError incomplete(std::string path) {
    return {Kind::incomplete, 0, std::move(path), {}};
  }
  static OCRModelStoreError unreachable() { return {Kind::unreachable, 0, {}, {}}; }
  static OCRModelStoreError notConfigured() { return {Kind::notConfigured, 0, {}, {}}; }
  static OCRModelStoreError cancelled() { return {Kind::cancelled, 0, {}, {}}; }
  static OCRModelStoreError localFileMissing(std::string path) {
    return {Kind::localFileMissing, 0, std::move(path), {}};
  }
  static OCRModelStoreError localFileNotPublished(std::string path) {
    return {Kind::localFileNotPublished, 0, std::move(path), {}};
  }
  static OCRModelStoreError fileSystem(std::error_code code, const std::filesystem::path& path);
  static OCRModelStoreError transfer(std::string description) {
    return {Kind::transfer, 0, {}, std::move(description)};
  }

  // The sentence shown to the user. The repository path of checksumMismatch
  // and incomplete is not part of it; a local file's is.
  std::string message() const;

  bool operator==(const OCRModelStoreError&) const = default;
};

class OCRModelStore {
 public:
  // How downloads reach the repository. The defaults are the shipped ones;
  // tests inject a loopback address and short time-outs.
  struct DownloadSettings {
    // Prefix of every file's address; empty means the catalog's download base.
    std::string baseURL;
    // A transfer that receives nothing for this long (connecting included)
    // fails as unreachable.
    std::chrono::milliseconds idleTimeout{30'000};
    // A transfer slower than this over a whole window (a server that
    // trickles) fails as unreachable as well.
    platform::HttpMinimumRate minimumRate{};
    // Plain http:// for loopback test servers; otherwise https only,
    // redirects included.
    bool allowPlainHTTP = false;
    // A file: base names a local copy of the repository, which is copied
    // from, not downloaded, and only inside this folder (links resolved);
    // empty means the repository the build installs in the application
    // folder. Tests name a folder of their own.
    std::filesystem::path localRepository = {};
  };

  // Told the fraction done, 0 to 1, on the downloading thread.
  using Progress = std::function<void(double fraction)>;

  // A store on any folder. Nothing is created on disk.
  explicit OCRModelStore(std::filesystem::path directory);
  OCRModelStore(std::filesystem::path directory, DownloadSettings settings);

  // The user's data folder ($XDG_DATA_HOME when it is an absolute path, else
  // ~/.local/share), then `applicationFolderName`, "models" and the catalog's
  // repository name.
  static std::filesystem::path defaultDirectory(std::string_view applicationFolderName);

  const std::filesystem::path& directory() const { return directory_; }

  // The store folder with a repository path appended.
  std::filesystem::path url(std::string_view relativePath) const;

  // A regular file (not a symbolic link) stands at the file's store path
  // with exactly its catalog size.
  bool hasFile(const OCRModelFile& file) const;
  // hasFile holds for each of the model's files (in the order of files()).
  bool isInstalled(const OCRModel& model) const;
  // The summed sizes of the model's files that hasFile rejects; partial files
  // do not reduce it.
  std::int64_t bytesToFetch(const OCRModel& model) const;

  // Deletes the model's files and their partial files, except those that one
  // of `keep` also uses (`model` itself in `keep` protects nothing). Missing
  // files are no error; folders are never deleted.
  void remove(const OCRModel& model, std::span<const OCRModel> keep) const;

  // Fetches the model's missing files one after another, blocking the
  // calling thread (never call it on the main thread). Each file collects in
  // its partial file, resuming what an earlier attempt left, and is moved into
  // place only once its size and digest match the catalog. Progress never
  // exceeds 1 and a successful download ends with exactly 1. A stop request
  // ends the transfer at once as `cancelled`, keeping the partial bytes.
  //
  // Several downloads may run at once, also of models that share files, in
  // one process or several, through stores that name the folder by different
  // spellings: the work on one file is serialised under a lock on its real
  // path, and a download that waited for another's file finds it installed.
  // The partial file is only ever a plain file of its own inside the store;
  // anything else in its place is left alone and reported as `fileSystem`.
  //
  // From a local copy of the repository (a file: base) each file is copied
  // rather than transferred: only a regular file with one name and exactly
  // the catalog's size is opened (without waiting, so a FIFO cannot hold the
  // copy), and it is digested as it is copied. A failed copy leaves no
  // partial file.
  std::expected<void, OCRModelStoreError> download(const OCRModel& model,
                                                   const Progress& progress,
                                                   std::stop_token stop = {}) const;

  // The size of the item at `path`, or none when it cannot be read.
  static std::optional<std::int64_t> fileSize(const std::filesystem::path& path);

  // The file's SHA-256 as 64 lowercase hexadecimal digits, read in 1 MiB pieces.
  static std::expected<std::string, OCRModelStoreError> sha256(const std::filesystem::path& path);

 private:
  // `finalPath`: the file's real path, its folder made.
  std::expected<void, OCRModelStoreError> fetch(const OCRModelFile& file,
                                                const std::filesystem::path& finalPath,
                                                std::string_view base,
                                                const std::function<void(std::int64_t)>& received,
                                                std::stop_token stop) const;

  // The same for a local copy of the repository: `source` the file in it.
  std::expected<void, OCRModelStoreError> copyLocal(const OCRModelFile& file,
                                                    const std::filesystem::path& finalPath,
                                                    const std::filesystem::path& source,
                                                    const std::function<void(std::int64_t)>& received,
                                                    std::stop_token stop) const;

  std::filesystem::path directory_;
  DownloadSettings settings_;
};

}  // namespace ocr
