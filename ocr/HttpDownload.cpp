#include "ocr/HttpDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace ocr::detail {

namespace {

using Clock = std::chrono::steady_clock;

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The transfer codes that mean the server could not be reached: no name
// resolution, no connection, a failed secure handshake, a connection that
// went away mid-transfer, or a time-out.
bool meansUnreachable(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return true;
    default:
      return false;
  }
}

std::error_code lastError() { return {errno, std::generic_category()}; }

// Receives the answer of one transfer: decides on the status once the final
// response's headers are in, then writes the body to the partial file piece by
// piece. Every callback runs on the thread that drives the transfer.
class Writer {
 public:
  Writer(const HttpDownload& download, CURL* easy)
      : download_(download), easy_(easy), written_(download.written) {}
  ~Writer() { closeHandle(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Writer*>(self)->header(std::string_view(data, size * count));
  }
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<Writer*>(self)->body(data, size * count);
  }

  void closeHandle() {
    if (fd_ >= 0) ::close(fd_);  // a failed close changes nothing that follows
    fd_ = -1;
  }

  Clock::time_point lastActivity = Clock::now();
  // The writer's own failure; it outranks the transfer's error.
  std::optional<OCRModelStoreError> failure;

 private:
  size_t header(std::string_view line) {
    lastActivity = Clock::now();
    if (decided_) return line.size();  // trailers after the body
    if (line.starts_with("HTTP/")) {
      redirecting_ = false;
    } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
      redirecting_ = true;
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      // An interim answer, or a redirect that the transfer goes on to follow.
      if ((status >= 100 && status < 200) || (status >= 300 && status < 400 && redirecting_))
        return line.size();
      decided_ = true;
      if (!respond(status)) return 0;
    }
    return line.size();
  }

  bool respond(long status) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (status == 200) {
      flags |= O_TRUNC;  // the whole file follows: start the partial file anew
      written_ = 0;
    } else if (status == 206) {
      flags |= O_APPEND;  // the rest follows: add it after what is there
    } else {
      failure = OCRModelStoreError::badResponse(static_cast<int>(status));
      return false;
    }
    fd_ = ::open(download_.partial.c_str(), flags, 0644);
    if (fd_ < 0) {
      failure = OCRModelStoreError::fileSystem(lastError(), download_.partial);
      return false;
    }
    return true;
  }

  size_t body(const char* data, size_t length) {
    lastActivity = Clock::now();
    if (fd_ < 0) return 0;  // no accepted response: nothing may be written
    if (written_ + static_cast<std::int64_t>(length) > download_.limit) {
      failure = OCRModelStoreError::incomplete(download_.repositoryPath);
      return 0;
    }
    for (size_t done = 0; done < length;) {
      const ssize_t n = ::write(fd_, data + done, length - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = OCRModelStoreError::fileSystem(lastError(), download_.partial);
        return 0;
      }
      done += static_cast<size_t>(n);
    }
    written_ += static_cast<std::int64_t>(length);
    if (download_.received) download_.received(written_);
    return length;
  }

  const HttpDownload& download_;
  CURL* easy_;
  std::int64_t written_;
  int fd_ = -1;
  bool decided_ = false;     // the final response's status has been handled
  bool redirecting_ = false;  // the current header block names a new location
};

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

struct MultiHandle {
  CURLM* handle = curl_multi_init();
  ~MultiHandle() {
    if (handle) curl_multi_cleanup(handle);
  }
};

}  // namespace

std::expected<void, OCRModelStoreError> runHttpDownload(const HttpDownload& download,
                                                        std::stop_token stop) {
  if (stop.stop_requested()) return std::unexpected(OCRModelStoreError::cancelled());
  initialiseCurl();

  MultiHandle multi;
  EasyHandle easy;
  if (!multi.handle || !easy.handle)
    return std::unexpected(OCRModelStoreError::transfer("Couldn't start the download."));
  Writer writer(download, easy.handle);

  CURL* h = easy.handle;
  char errorText[CURL_ERROR_SIZE] = {};
  const char* protocols = download.allowPlainHTTP ? "http,https" : "https";
  const std::string range = std::to_string(download.written) + "-";
  curl_easy_setopt(h, CURLOPT_URL, download.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (download.written > 0) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(download.idleTimeout.count()));
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Writer::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &writer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Writer::onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &writer);

  curl_multi_add_handle(multi.handle, h);
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  bool timedOut = false;
  std::string driverFailure;
  {
    // A stop request from any thread wakes the wait below at once.
    std::atomic<bool> stopRequested = false;
    std::stop_callback onStop(stop, [&] {
      stopRequested = true;
      curl_multi_wakeup(multi.handle);
    });
    for (;;) {
      int running = 0;
      CURLMcode code = curl_multi_perform(multi.handle, &running);
      if (code != CURLM_OK) {
        driverFailure = curl_multi_strerror(code);
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.handle, &left))
          if (message->msg == CURLMSG_DONE) result = message->data.result;
        break;
      }
      if (stopRequested) {
        cancelled = true;
        break;
      }
      // The time-out counts silence, not the length of the whole transfer.
      const auto idle = Clock::now() - writer.lastActivity;
      if (idle >= download.idleTimeout) {
        timedOut = true;
        break;
      }
      const auto wait = std::min<Clock::duration>(download.idleTimeout - idle, std::chrono::seconds(1));
      const int waitMs =
          std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      code = curl_multi_poll(multi.handle, nullptr, 0, waitMs, nullptr);
      if (code != CURLM_OK) {
        driverFailure = curl_multi_strerror(code);
        break;
      }
    }
  }
  curl_multi_remove_handle(multi.handle, h);
  writer.closeHandle();

  if (writer.failure) return std::unexpected(*writer.failure);
  if (cancelled) return std::unexpected(OCRModelStoreError::cancelled());
  if (timedOut) return std::unexpected(OCRModelStoreError::unreachable());
  if (!driverFailure.empty()) return std::unexpected(OCRModelStoreError::transfer(driverFailure));
  if (result == CURLE_OK) return {};
  if (meansUnreachable(result)) return std::unexpected(OCRModelStoreError::unreachable());
  return std::unexpected(
      OCRModelStoreError::transfer(*errorText ? errorText : curl_easy_strerror(result)));
}

}  // namespace ocr::detail
