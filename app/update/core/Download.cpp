#include "app/update/core/Download.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "app/update/core/URLs.h"
#include "platform/HttpClient.h"

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, UpdateFailure> copyFile(const Release& release, const fs::path& destination,
                                                std::int64_t limit) {
  const auto source = filePathFromURL(release.url);
  if (!source)
    return std::unexpected(UpdateFailure(UpdateError::download, "the file URL names no local file"));
  std::error_code error;
  const auto size = fs::file_size(*source, error);
  if (error)
    return std::unexpected(
        UpdateFailure::passedOn("cannot read " + source->string() + ": " + error.message()));
  if (size > static_cast<std::uintmax_t>(limit))
    return std::unexpected(
        UpdateFailure(UpdateError::damaged, "the file is larger than the release allows"));
  fs::copy_file(*source, destination, error);
  if (error)
    return std::unexpected(UpdateFailure::passedOn("cannot copy " + source->string() + " to " +
                                                   destination.string() + ": " + error.message()));
  return destination;
}

}  // namespace

std::expected<fs::path, UpdateFailure> downloadRelease(const Release& release, const fs::path& folder,
                                                       const DownloadSettings& settings,
                                                       const std::function<void(double)>& progress,
                                                       std::stop_token stop) {
  const fs::path destination = folder / std::string(kDownloadName);
  const bool sized = release.size && *release.size > 0;
  const std::int64_t limit = sized ? *release.size : settings.cap;

  if (isFileURL(release.url)) {
    if (!settings.allowFileURL)
      return std::unexpected(
          UpdateFailure(UpdateError::download, "a file URL is taken only from a file feed"));
    return copyFile(release, destination, limit);
  }

  std::int64_t whole = sized ? limit : 0;
  const auto transferred = platform::runHttpDownload(
      platform::HttpDownload{
          .url = release.url,
          .partial = destination,
          .written = 0,
          .limit = limit,
          .received =
              [&](std::int64_t written) {
                if (whole > 0 && progress)
                  progress(std::min(1.0, static_cast<double>(written) / static_cast<double>(whole)));
              },
          .idleTimeout = settings.idleTimeout,
          .schemes = {.plainAddress = settings.allowPlainHTTP, .plainRedirects = false},
          .announced =
              [&](std::int64_t length) {
                if (!sized) whole = length;
              },
      },
      stop);
  if (transferred) return destination;
  const platform::HttpError& error = transferred.error();
  switch (error.kind) {
    case platform::HttpError::Kind::status:
      return std::unexpected(UpdateFailure(UpdateError::download, error.description()));
    case platform::HttpError::Kind::tooLarge:
      return std::unexpected(UpdateFailure(
          UpdateError::damaged, sized ? "the download is larger than the release's size"
                                      : "the download is larger than any release may be"));
    default:
      return std::unexpected(UpdateFailure::passedOn(error.description()));
  }
}
