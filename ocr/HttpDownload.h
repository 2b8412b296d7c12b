#pragma once

// The transfer of one model file into its partial file over libcurl. Private
// to OCRModelStore.

#include "ocr/OCRModelStore.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace ocr::detail {

struct HttpDownload {
  std::string url;
  std::filesystem::path partial;
  // What the partial file holds already. Above 0, only the rest is asked for.
  std::int64_t written = 0;
  // The file's size. An answer that would grow the partial file beyond it is
  // stopped as `incomplete`, so a misbehaving server cannot fill the disk.
  std::int64_t limit = 0;
  // Names the file in `incomplete`.
  std::string repositoryPath;
  // Told the partial file's new size after each piece written.
  std::function<void(std::int64_t written)> received;
  std::chrono::milliseconds idleTimeout{30'000};
  bool allowPlainHTTP = false;
};

// GET `download.url` into `download.partial`. A 200 answer starts the partial
// file anew, a 206 answer appends to it, any other status is `badResponse`.
// Failures to connect, resolve, or keep the connection, and silence longer
// than the idle time-out, come back as `unreachable`; a stop request as
// `cancelled`. Whatever was written stays in the partial file.
std::expected<void, OCRModelStoreError> runHttpDownload(const HttpDownload& download,
                                                        std::stop_token stop);

}  // namespace ocr::detail
