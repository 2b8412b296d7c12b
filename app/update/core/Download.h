#pragma once

// Fetching a release's archive into the install's work folder. Blocking;
// the updater runs it on a worker thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>

#include "app/update/core/Release.h"
#include "app/update/core/UpdateError.h"

// The downloaded file's name in the work folder, whatever the address ends
// in: the address names only the archive's kind, and its last component
// may be empty, ".." or encoded.
inline constexpr std::string_view kDownloadName = "download";

struct DownloadSettings {
  // A server that sends nothing for this long (connecting included) fails.
  std::chrono::milliseconds idleTimeout{60'000};
  // The most a release without a positive `size` may bring.
  std::int64_t cap = std::int64_t{512} * 1024 * 1024;
  // Lets a test serve the archive over loopback http://.
  bool allowPlainHTTP = false;
  // A file URL is copied only for a release read from a file feed.
  bool allowFileURL = false;
};

// Fetches `release.url` into `folder`/"download" and returns that path.
// - https (or loopback http where allowed): one GET, no range asked; only
//   a 200 answer is taken (anything else is UpdateError::download).
// - A file URL, where allowed, is copied; elsewhere it is
//   UpdateError::download.
// - With a positive `release.size` the transfer stops once past it, else
//   once past the cap: UpdateError::damaged either way.
// - `progress` is told the fraction done (0 to 1) over `release.size` when
//   given, else over the length the answer announces; nothing without
//   either, and nothing for a copy. It is called on this thread.
// Transport and file failures are passed on with their descriptions. A stop
// request ends a transfer under way.
std::expected<std::filesystem::path, UpdateFailure> downloadRelease(
    const Release& release, const std::filesystem::path& folder, const DownloadSettings& settings,
    const std::function<void(double fraction)>& progress, std::stop_token stop = {});
