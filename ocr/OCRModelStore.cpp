#include "ocr/OCRModelStore.h"

#include "platform/FileDigest.h"
#include "platform/FileLock.h"
#include "platform/HttpClient.h"
#include "platform/PlainFile.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace ocr {

namespace {

fs::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

fs::path userDataDirectory() {
  // A relative value is to be ignored, as if it were unset.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  return homeDirectory() / ".local" / "share";
}

fs::path partialPath(fs::path path) {
  path += ".partial";
  return path;
}

// Held by the download that works on the file, in whichever process.
fs::path lockPath(fs::path path) {
  path += ".lock";
  return path;
}

bool isDigest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Models share files, so two downloads running at once could write the same
// partial file. Each file is worked on by one download at a time: within the
// process a claim on the file's real path (two stores may name one folder by
// different spellings), and across processes a lock on a file beside it.
class FileClaims {
 public:
  static FileClaims& shared() {
    static FileClaims claims;
    return claims;
  }

  // Waits until no other download works on `key`, then claims it. False when
  // a stop was requested first.
  bool claim(const std::string& key, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!released_.wait(lock, stop, [&] { return !busy_.contains(key); })) return false;
    busy_.insert(key);
    return true;
  }

  void release(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(key);
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any released_;
  std::unordered_set<std::string> busy_;
};

class FileClaim {
 public:
  FileClaim(std::string key, std::stop_token stop) : key_(std::move(key)) {
    held_ = FileClaims::shared().claim(key_, stop);
  }
  ~FileClaim() {
    if (held_) FileClaims::shared().release(key_);
  }
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;

  explicit operator bool() const { return held_; }

 private:
  std::string key_;
  bool held_ = false;
};

// The file's own folder made (with every folder above it) and resolved
// through any links, with the file's name: the one spelling every store and
// process shares for it.
std::expected<fs::path, OCRModelStoreError> realPlace(const fs::path& file) {
  std::error_code ec;
  const fs::path folder = file.parent_path();
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(OCRModelStoreError::fileSystem(ec, folder));
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return std::unexpected(OCRModelStoreError::fileSystem(ec, folder));
  return real / file.filename();
}

// Opens the partial file for reading; none when it is not there.
std::expected<std::optional<int>, OCRModelStoreError> openPartial(const fs::path& partial) {
  const auto fd = platform::openPlainFile(partial, O_RDONLY, platform::Names::one);
  if (fd) return *fd;
  if (fd.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  return std::unexpected(OCRModelStoreError::fileSystem(fd.error(), partial));
}

// The SHA-256 of what `fd` reads, as 64 lowercase hexadecimal digits.
std::expected<std::string, std::error_code> digestOf(int fd) {
  const auto digest = platform::sha256OfOpenFile(fd);
  if (!digest) return std::unexpected(digest.error());
  return platform::lowerHex(*digest);
}

bool isFileAddress(std::string_view address) {
  return address.size() >= 5 && strncasecmp(address.data(), "file:", 5) == 0;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file: address names: no host but "localhost", an
// absolute path with its %XX escapes decoded. None for anything else, such
// as a query, a fragment or an escaped NUL.
std::optional<fs::path> localPathOf(std::string_view address) {
  if (!isFileAddress(address)) return std::nullopt;
  address.remove_prefix(5);
  if (address.starts_with("//")) {
    address.remove_prefix(2);
    const std::size_t slash = address.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = address.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0))
      return std::nullopt;
    address.remove_prefix(slash);
  }
  if (!address.starts_with('/') || address.find_first_of("?#") != std::string_view::npos)
    return std::nullopt;
  std::string path;
  path.reserve(address.size());
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] != '%') {
      path += address[i];
      continue;
    }
    const int high = i + 2 < address.size() ? hexDigitValue(address[i + 1]) : -1;
    const int low = high >= 0 ? hexDigitValue(address[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return fs::path(std::move(path));
}

// Whether `item` lies inside `folder` (both without links or dots).
bool isInside(const fs::path& item, const fs::path& folder) {
  const auto [folderEnd, itemAt] = std::mismatch(folder.begin(), folder.end(), item.begin(), item.end());
  return folderEnd == folder.end() && itemAt != item.end();
}

// The path an open descriptor was opened at, as the kernel knows it; none
// without /proc.
std::optional<fs::path> openedPath(int fd) {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return path;
}

// Writes all of `bytes` to `fd`.
std::error_code writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// The store's words for a failed transfer of one file.
OCRModelStoreError storeError(const platform::HttpError& error, const std::string& repositoryPath,
                              const fs::path& partial) {
  using Kind = platform::HttpError::Kind;
  switch (error.kind) {
    case Kind::status: return OCRModelStoreError::badResponse(error.status);
    case Kind::tooLarge: return OCRModelStoreError::incomplete(repositoryPath);
    case Kind::unreachable:
    case Kind::timedOut: return OCRModelStoreError::unreachable();
    case Kind::cancelled: return OCRModelStoreError::cancelled();
    case Kind::fileSystem: return OCRModelStoreError::fileSystem(error.code, partial);
    case Kind::transfer: break;
  }
  return OCRModelStoreError::transfer(error.detail.empty() ? "Couldn't start the download."
                                                           : error.detail);
}

}  // namespace

OCRModelStoreError OCRModelStoreError::fileSystem(std::error_code code, const fs::path& path) {
  return {Kind::fileSystem, 0, path.string(), code.message()};
}

std::string OCRModelStoreError::message() const {
  switch (kind) {
    case Kind::badResponse:
      return "The download was refused (error " + std::to_string(status) +
             "). Try again in a little while.";
    case Kind::checksumMismatch:
      return "The downloaded file didn't match the published one, so it was removed. Try again.";
    case Kind::incomplete:
      return "The download stopped early. Check the connection and try again; it picks up where "
             "it left off.";
    case Kind::unreachable:
      return "Couldn't reach the download server. Check the connection, and if a firewall asked "
             "about Hovra, allow it. Then try again.";
    case Kind::notConfigured:
      return "This build of Hovra doesn't know where to download the reading models from, so "
             "nothing was downloaded.";
    case Kind::cancelled:
      return "The download was cancelled.";
    case Kind::localFileMissing:
      return "The model file " + path + " is missing from the application folder. Reinstalling "
             "Hovra puts it back.";
    case Kind::localFileNotPublished:
      return "The model file " + path + " in the application folder is not the published file, "
             "so it was not installed. Reinstalling Hovra puts it back.";
    case Kind::fileSystem:
      return path.empty() ? detail : detail + " (" + path + ")";
    case Kind::transfer:
      return detail;
  }
  return detail;
}

OCRModelStore::OCRModelStore(fs::path directory) : directory_(std::move(directory)) {}

OCRModelStore::OCRModelStore(fs::path directory, DownloadSettings settings)
    : directory_(std::move(directory)), settings_(std::move(settings)) {}

fs::path OCRModelStore::defaultDirectory(std::string_view applicationFolderName) {
  return userDataDirectory() / applicationFolderName / "models" /
         OCRModelCatalog::repository();
}

fs::path OCRModelStore::url(std::string_view relativePath) const {
  return directory_ / relativePath;
}

std::optional<std::int64_t> OCRModelStore::fileSize(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

bool OCRModelStore::hasFile(const OCRModelFile& file) const {
  // Looked at without following a link: what a link leads to was never
  // checked against the catalog, and could change under it at any time.
  struct stat st {};
  return ::lstat(url(file.path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size == file.bytes;
}

bool OCRModelStore::isInstalled(const OCRModel& model) const {
  for (const OCRModelFile& file : model.files())
    if (!hasFile(file)) return false;
  return true;
}

std::int64_t OCRModelStore::bytesToFetch(const OCRModel& model) const {
  std::int64_t total = 0;
  for (const OCRModelFile& file : model.files())
    if (!hasFile(file)) total += file.bytes;
  return total;
}

void OCRModelStore::remove(const OCRModel& model, std::span<const OCRModel> keep) const {
  std::unordered_set<OCRModelFile> spared;
  for (const OCRModel& kept : keep)
    if (kept.id != model.id)
      for (const OCRModelFile& file : kept.files()) spared.insert(file);

  for (const OCRModelFile& file : model.files()) {
    if (spared.contains(file)) continue;
    const fs::path path = url(file.path);
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(partialPath(path), ignored);
  }
}

std::expected<std::string, OCRModelStoreError> OCRModelStore::sha256(const fs::path& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(OCRModelStoreError::fileSystem({errno, std::generic_category()}, path));
  auto digest = digestOf(fd.get());
  if (!digest) return std::unexpected(OCRModelStoreError::fileSystem(digest.error(), path));
  return std::move(*digest);
}

std::expected<void, OCRModelStoreError> OCRModelStore::download(const OCRModel& model,
                                                                const Progress& progress,
                                                                std::stop_token stop) const {
  auto report = [&](double fraction) {
    if (progress) progress(fraction);
  };

  std::vector<OCRModelFile> missing;
  std::int64_t total = 0;
  for (const OCRModelFile& file : model.files()) {
    if (hasFile(file)) continue;
    missing.push_back(file);
    total += file.bytes;
  }
  if (total < 1) {
    report(1.0);
    return {};
  }

  // Without an address or a digest to check against there is nothing safe to fetch.
  const std::string base = settings_.baseURL.empty() ? std::string(OCRModelCatalog::downloadBase())
                                                     : settings_.baseURL;
  if (base.empty() ||
      !std::ranges::all_of(missing, [](const OCRModelFile& f) { return isDigest(f.sha256); }))
    return std::unexpected(OCRModelStoreError::notConfigured());

  // A local copy of the repository is copied from, never transferred.
  const bool local = isFileAddress(base);

  std::int64_t done = 0;
  auto fraction = [&](std::int64_t bytes) {
    return std::min(static_cast<double>(done + bytes) / static_cast<double>(total), 1.0);
  };
  for (const OCRModelFile& file : missing) {
    const auto place = realPlace(url(file.path));
    if (!place) return std::unexpected(place.error());
    const FileClaim claim(place->string(), stop);
    if (!claim) return std::unexpected(OCRModelStoreError::cancelled());
    const fs::path lockFile = lockPath(*place);
    const auto lock = platform::FileLock::acquire(lockFile, {.removeWhenReleased = true}, stop);
    if (!lock) {
      if (lock.error() == std::errc::operation_canceled)
        return std::unexpected(OCRModelStoreError::cancelled());
      return std::unexpected(OCRModelStoreError::fileSystem(lock.error(), lockFile));
    }
    if (hasFile(file)) {
      // Another download, here or in another process, fetched it while this one waited.
      report(fraction(file.bytes));
    } else {
      const auto received = [&](std::int64_t written) { report(fraction(written)); };
      std::expected<void, OCRModelStoreError> fetched;
      if (local) {
        const auto source = localPathOf(std::string(base) + file.path);
        if (!source)
          return std::unexpected(OCRModelStoreError::transfer("The model file address " + std::string(base) +
                                                              file.path + " cannot be read."));
        fetched = copyLocal(file, *place, *source, received, stop);
      } else {
        fetched = fetch(file, *place, base, received, stop);
      }
      if (!fetched) return fetched;
    }
    done += file.bytes;
  }
  report(1.0);
  return {};
}

std::expected<void, OCRModelStoreError> OCRModelStore::fetch(
    const OCRModelFile& file, const fs::path& finalPath, std::string_view base,
    const std::function<void(std::int64_t)>& received, std::stop_token stop) const {
  const fs::path partial = partialPath(finalPath);

  // Only a plain file of its own is resumed: through a link, or into a file
  // with another name elsewhere, the bytes would land outside the store.
  const auto found = platform::plainFileSize(partial, platform::Names::one);
  if (!found) return std::unexpected(OCRModelStoreError::fileSystem(found.error(), partial));
  std::int64_t existing = found->value_or(0);
  std::error_code ec;
  if (existing >= file.bytes) {
    // Nothing sensible can follow a partial file this large: start over.
    fs::remove(partial, ec);
    existing = 0;
  }

  // Remote, and HTTPS unless a test allows its loopback server.
  const platform::HttpSchemes schemes = settings_.allowPlainHTTP ? platform::HttpSchemes::plainAllowed()
                                                                : platform::HttpSchemes::httpsOnly();
  const auto transferred = platform::runHttpDownload(
      platform::HttpDownload{
          .url = std::string(base) + file.path,
          .partial = partial,
          .written = existing,
          .limit = file.bytes,
          .received = received,
          .idleTimeout = settings_.idleTimeout,
          .minimumRate = settings_.minimumRate,
          .schemes = schemes,
      },
      stop);
  if (!transferred) return std::unexpected(storeError(transferred.error(), file.path, partial));

  // Measured and digested through one descriptor, so both speak of one file.
  const auto opened = openPartial(partial);
  if (!opened) return std::unexpected(opened.error());
  // A short file stays, so the next download resumes it.
  if (!*opened) return std::unexpected(OCRModelStoreError::incomplete(file.path));
  platform::UniqueFd fd(**opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size != file.bytes)
    return std::unexpected(OCRModelStoreError::incomplete(file.path));
  const auto digest = digestOf(fd.get());
  fd.reset();
  if (!digest) return std::unexpected(OCRModelStoreError::fileSystem(digest.error(), partial));
  if (*digest != file.sha256) {
    fs::remove(partial, ec);
    return std::unexpected(OCRModelStoreError::checksumMismatch(file.path));
  }

  // Replaces an installed file of the wrong size in one step.
  fs::rename(partial, finalPath, ec);
  if (ec) return std::unexpected(OCRModelStoreError::fileSystem(ec, finalPath));
  return {};
}

std::expected<void, OCRModelStoreError> OCRModelStore::copyLocal(
    const OCRModelFile& file, const fs::path& finalPath, const fs::path& source,
    const std::function<void(std::int64_t)>& received, std::stop_token stop) const {
  const auto missing = [&] { return std::unexpected(OCRModelStoreError::localFileMissing(file.path)); };
  const auto notPublished = [&] {
    return std::unexpected(OCRModelStoreError::localFileNotPublished(file.path));
  };

  // Only the build's own copy is read, wherever its links lead, and nothing
  // outside it.
  const fs::path allowed = settings_.localRepository.empty() ? OCRModelCatalog::installedRepository()
                                                             : settings_.localRepository;
  std::error_code ec;
  const fs::path root = allowed.empty() ? fs::path() : fs::canonical(allowed, ec);
  if (allowed.empty() || ec == std::errc::no_such_file_or_directory) return missing();
  if (ec) return std::unexpected(OCRModelStoreError::fileSystem(ec, allowed));
  const fs::path real = fs::canonical(source, ec);
  if (ec == std::errc::no_such_file_or_directory) return missing();
  if (ec) return std::unexpected(OCRModelStoreError::fileSystem(ec, source));
  if (!isInside(real, root)) return notPublished();

  // Opened once, without waiting (a FIFO put in its place cannot hold the
  // copy), and judged by what was opened: a regular file with no other name
  // (another name could lie anywhere), of exactly the catalog's size.
  // Nothing is copied from anything else.
  platform::UniqueFd in;
  {
    const auto opened = platform::openPlainFile(real, O_RDONLY | O_NOCTTY, platform::Names::one);
    if (!opened) {
      if (opened.error() == std::errc::no_such_file_or_directory) return missing();
      if (opened.error().category() == platform::notPlainFileCategory()) return notPublished();
      return std::unexpected(OCRModelStoreError::fileSystem(opened.error(), real));
    }
    in.reset(*opened);
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0)
    return std::unexpected(OCRModelStoreError::fileSystem({errno, std::generic_category()}, real));
  if (st.st_size != file.bytes) return notPublished();
  // A folder of the path swapped for a link after it was resolved would
  // have led the open elsewhere.
  if (const auto at = openedPath(in.get()); at && !isInside(*at, root)) return notPublished();

  // The copy collects under the partial name and is moved into place only
  // once whole and verified; on every other way out it is removed.
  const fs::path partial = partialPath(finalPath);
  const auto found = platform::plainFileSize(partial, platform::Names::one);
  if (!found) return std::unexpected(OCRModelStoreError::fileSystem(found.error(), partial));
  if (*found && ::unlink(partial.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(OCRModelStoreError::fileSystem({errno, std::generic_category()}, partial));
  platform::UniqueFd out;
  {
    const auto created = platform::openPlainFile(partial, O_WRONLY | O_CREAT | O_EXCL, platform::Names::one);
    if (!created) return std::unexpected(OCRModelStoreError::fileSystem(created.error(), partial));
    out.reset(*created);
  }
  struct Discard {
    const fs::path& path;
    bool keep = false;
    ~Discard() {
      if (!keep) ::unlink(path.c_str());
    }
  } discard{partial};

  platform::Sha256Stream digest;
  std::vector<std::uint8_t> piece(1 << 20);
  std::int64_t copied = 0;
  // One byte more than the file may hold is asked for, to see it grow.
  while (copied <= file.bytes) {
    if (stop.stop_requested()) return std::unexpected(OCRModelStoreError::cancelled());
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), file.bytes + 1 - copied));
    const ssize_t n = ::read(in.get(), piece.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OCRModelStoreError::fileSystem({errno, std::generic_category()}, real));
    }
    if (n == 0) break;
    const std::span<const std::uint8_t> bytes(piece.data(), static_cast<std::size_t>(n));
    if (const std::error_code written = writeAll(out.get(), bytes))
      return std::unexpected(OCRModelStoreError::fileSystem(written, partial));
    digest.update(bytes);
    copied += n;
    if (copied <= file.bytes && received) received(copied);
  }
  // Changed while it was copied.
  if (copied != file.bytes) return notPublished();
  const auto sum = digest.finish();
  if (!sum) return std::unexpected(OCRModelStoreError::fileSystem(sum.error(), real));
  if (platform::lowerHex(*sum) != file.sha256) return notPublished();

  if (const std::error_code moved = platform::checkStillAt(out.get(), partial))
    return std::unexpected(OCRModelStoreError::fileSystem(moved, partial));
  if (const std::error_code closed = out.close())
    return std::unexpected(OCRModelStoreError::fileSystem(closed, partial));
  // Replaces an installed file of the wrong size, or a link, in one step.
  if (::rename(partial.c_str(), finalPath.c_str()) != 0)
    return std::unexpected(OCRModelStoreError::fileSystem({errno, std::generic_category()}, finalPath));
  discard.keep = true;
  return {};
}

}  // namespace ocr
