#include "platform/HttpClient.h"

#include "platform/PlainFile.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void initialiseHttp() { initialiseCurl(); }

namespace {

// The transfer codes that mean the server could not be reached: no name
// resolution, no connection, a failed secure handshake, or a connection that
// went away mid-transfer.
bool meansUnreachable(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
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

// Where the answer of one transfer goes. open() is told the final response's
// status and announced body length (-1 when it gives none) once its headers
// are in; take() receives the body piece by piece. Either may refuse with an
// error, which ends the transfer.
class Receiver {
 public:
  virtual ~Receiver() = default;
  virtual std::optional<HttpError> open(long status, std::int64_t length) = 0;
  virtual std::optional<HttpError> take(const char* data, std::size_t length) = 0;
};

// Follows the header lines of each response of a transfer (there may be
// several: interim answers and redirects) to find the final one, and passes
// that one's status and body on. Every callback runs on the thread that drives
// the transfer.
class Dispatch {
 public:
  Dispatch(Receiver& receiver, CURL* easy) : receiver_(receiver), easy_(easy) {}

  // Redirects are not followed: one is the final answer like any other.
  void stopAtRedirects() { followsRedirects_ = false; }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Dispatch*>(self)->header(std::string_view(data, size * count));
  }
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<Dispatch*>(self)->body(data, size * count);
  }

  SteadyClock::time_point lastActivity = SteadyClock::now();
  // Every byte of every answer so far, header lines included.
  std::int64_t bytesReceived = 0;
  // The receiver's refusal; it outranks the transfer's own error.
  std::optional<HttpError> failure;

 private:
  size_t header(std::string_view line) {
    lastActivity = SteadyClock::now();
    bytesReceived += static_cast<std::int64_t>(line.size());
    if (decided_) return line.size();  // trailers after the body
    if (line.starts_with("HTTP/")) {
      redirecting_ = false;
      length_ = -1;
    } else if (line.size() >= 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
      length_ = parseLength(line.substr(15));
    } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
      // A redirect without a place to go is not followed: it is the answer.
      redirecting_ =
          followsRedirects_ && line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      // An interim answer, or a redirect that the transfer goes on to follow.
      if ((status >= 100 && status < 200) || (status >= 300 && status < 400 && redirecting_))
        return line.size();
      decided_ = true;
      failure = receiver_.open(status, length_);
      accepted_ = !failure;
      if (failure) return 0;
    }
    return line.size();
  }

  size_t body(const char* data, size_t length) {
    lastActivity = SteadyClock::now();
    bytesReceived += static_cast<std::int64_t>(length);
    if (!accepted_) return 0;  // no accepted response: nothing may be taken
    failure = receiver_.take(data, length);
    return failure ? 0 : length;
  }

  // The digits of a Content-Length value between blanks; -1 for anything else.
  static std::int64_t parseLength(std::string_view value) {
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return -1;
    value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    std::int64_t length = 0;
    for (char c : value) {
      if (c < '0' || c > '9' || length > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return -1;
      length = length * 10 + (c - '0');
    }
    return length;
  }

  Receiver& receiver_;
  CURL* easy_;
  std::int64_t length_ = -1;  // the Content-Length of the current header block
  bool decided_ = false;      // the final response's status has been handled
  bool accepted_ = false;     // and the receiver took it
  bool redirecting_ = false;  // the current header block names a new location to follow
  bool followsRedirects_ = true;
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

struct Transfer {
  std::string url;
  std::optional<std::int64_t> rangeFrom;  // ask for the bytes from here on
  std::chrono::milliseconds idleTimeout;
  HttpMinimumRate minimumRate;
  HttpSchemes schemes;
  std::chrono::milliseconds connectTimeout{0};  // zero: the idle time-out
  const HttpPost* post = nullptr;               // a POST with this body instead of a GET
  HttpRoute route = {};
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

// Watches that an answer, once it has begun, comes on at the minimum rate:
// each whole window from the first byte must bring its share.
class RateWatch {
 public:
  explicit RateWatch(HttpMinimumRate rate) : rate_(rate) {}

  // False when the window that has just ended brought too little.
  bool keepsUp(SteadyClock::time_point now, std::int64_t received) {
    if (rate_.bytesPerSecond <= 0 || rate_.window <= std::chrono::milliseconds::zero()) return true;
    if (!started_) {
      if (received == 0) return true;
      started_ = true;
      windowStart_ = now;
      windowBytes_ = received;
      return true;
    }
    if (now - windowStart_ < rate_.window) return true;
    const std::int64_t required = rate_.bytesPerSecond * rate_.window.count() / 1000;
    if (received - windowBytes_ < required) return false;
    windowStart_ = now;
    windowBytes_ = received;
    return true;
  }

  // How long until the current window ends, so a wait can look then.
  std::optional<SteadyClock::duration> untilWindowEnds(SteadyClock::time_point now) const {
    if (!started_ || rate_.bytesPerSecond <= 0) return std::nullopt;
    return std::max<SteadyClock::duration>(windowStart_ + rate_.window - now,
                                           SteadyClock::duration::zero());
  }

 private:
  HttpMinimumRate rate_;
  bool started_ = false;  // the first byte is in
  SteadyClock::time_point windowStart_;
  std::int64_t windowBytes_ = 0;
};

// Drives one request to its end on the calling thread.
std::expected<void, HttpError> run(const Transfer& transfer, Receiver& receiver,
                                   std::stop_token stop) {
  if (stop.stop_requested()) return std::unexpected(HttpError::cancelled());
  initialiseCurl();

  MultiHandle multi;
  EasyHandle easy;
  if (!multi.handle || !easy.handle)
    return std::unexpected(HttpError::transfer("couldn't start the transfer"));
  Dispatch dispatch(receiver, easy.handle);

  CURL* h = easy.handle;
  char errorText[CURL_ERROR_SIZE] = {};
  const char* protocols = transfer.schemes.plainAddress ? "http,https" : "https";
  const char* redirectProtocols = transfer.schemes.plainRedirects ? "http,https" : "https";
  const std::string range =
      transfer.rangeFrom ? std::to_string(*transfer.rangeFrom) + "-" : std::string();

  HeaderList headers;
  const std::string contentType =
      transfer.post ? "Content-Type: " + transfer.post->contentType : std::string();
  if (transfer.post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, transfer.post->body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer.post->body.size()));
    headers.list = curl_slist_append(headers.list, contentType.c_str());
    // Send the body at once instead of waiting to be invited to.
    headers.list = curl_slist_append(headers.list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_URL, transfer.url.c_str());
  if (transfer.rangeFrom) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, transfer.route.followRedirects ? 1L : 0L);
  if (!transfer.route.followRedirects) dispatch.stopAtRedirects();
  // An empty proxy outranks every proxy variable of the environment.
  if (!transfer.route.viaProxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const auto connectTimeout =
      transfer.connectTimeout.count() > 0 ? transfer.connectTimeout : transfer.idleTimeout;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Dispatch::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &dispatch);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Dispatch::onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &dispatch);

  curl_multi_add_handle(multi.handle, h);
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  bool timedOut = false;
  RateWatch rate(transfer.minimumRate);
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
      // The time-out counts silence, not the length of the whole transfer;
      // the minimum rate catches an answer that is never quite silent.
      const auto now = SteadyClock::now();
      const auto idle = now - dispatch.lastActivity;
      if (idle >= transfer.idleTimeout || !rate.keepsUp(now, dispatch.bytesReceived)) {
        timedOut = true;
        break;
      }
      auto wait =
          std::min<SteadyClock::duration>(transfer.idleTimeout - idle, std::chrono::seconds(1));
      if (const auto windowEnd = rate.untilWindowEnds(now)) wait = std::min(wait, *windowEnd);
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

  if (dispatch.failure) return std::unexpected(*dispatch.failure);
  if (cancelled) return std::unexpected(HttpError::cancelled());
  if (timedOut || result == CURLE_OPERATION_TIMEDOUT) return std::unexpected(HttpError::timedOut());
  if (!driverFailure.empty()) return std::unexpected(HttpError::transfer(driverFailure));
  if (result == CURLE_OK) return {};
  std::string detail = *errorText ? errorText : curl_easy_strerror(result);
  if (meansUnreachable(result)) return std::unexpected(HttpError::unreachable(std::move(detail)));
  return std::unexpected(HttpError::transfer(std::move(detail)));
}

// Writes the body into the partial file.
class FileReceiver final : public Receiver {
 public:
  explicit FileReceiver(const HttpDownload& download)
      : download_(download), written_(download.written) {}
  ~FileReceiver() override { close(); }
  FileReceiver(const FileReceiver&) = delete;
  FileReceiver& operator=(const FileReceiver&) = delete;

  std::optional<HttpError> open(long status, std::int64_t length) override {
    const bool whole = status == 200;
    // A 206 nobody asked for would add a piece of unknown place to the file.
    if (!whole && !(status == 206 && download_.written > 0))
      return HttpError::badStatus(static_cast<int>(status));
    // The rest that was asked for is added after what is there.
    const int flags = O_WRONLY | O_CREAT | (whole ? 0 : O_APPEND);
    const auto fd = openPlainFile(download_.partial, flags, Names::one);
    if (!fd) return HttpError::fileSystem(fd.error());
    fd_ = *fd;
    // The whole file follows: start the partial file anew, now that it is
    // known to be ours.
    if (whole) {
      if (::ftruncate(fd_, 0) != 0) return HttpError::fileSystem(lastError());
      written_ = 0;
    }
    if (length >= 0 && download_.announced) download_.announced(written_ + length);
    return std::nullopt;
  }

  std::optional<HttpError> take(const char* data, std::size_t length) override {
    if (written_ + static_cast<std::int64_t>(length) > download_.limit) return HttpError::tooLarge();
    // Once moved into place (by another download that got there first), or
    // replaced, the file must not grow any further through this descriptor.
    if (const std::error_code moved = checkStillAt(fd_, download_.partial))
      return HttpError::fileSystem(moved);
    for (std::size_t done = 0; done < length;) {
      const ssize_t n = ::write(fd_, data + done, length - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return HttpError::fileSystem(lastError());
      }
      done += static_cast<std::size_t>(n);
    }
    written_ += static_cast<std::int64_t>(length);
    if (download_.received) download_.received(written_);
    return std::nullopt;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);  // a failed close changes nothing that follows
    fd_ = -1;
  }

 private:
  const HttpDownload& download_;
  std::int64_t written_;
  int fd_ = -1;
};

// Collects the body of a 200 answer (or of any answer) in memory, up to a limit.
class MemoryReceiver final : public Receiver {
 public:
  MemoryReceiver(std::size_t maxBytes, bool anyStatus = false)
      : maxBytes_(maxBytes), anyStatus_(anyStatus) {}

  std::optional<HttpError> open(long status, std::int64_t) override {
    if (status != 200 && !anyStatus_) return HttpError::badStatus(static_cast<int>(status));
    this->status = static_cast<int>(status);
    return std::nullopt;
  }

  std::optional<HttpError> take(const char* data, std::size_t length) override {
    if (length > maxBytes_ - body.size()) return HttpError::tooLarge();
    body.append(data, length);
    return std::nullopt;
  }

  int status = 0;
  std::string body;

 private:
  std::size_t maxBytes_;
  bool anyStatus_;
};

}  // namespace

std::string HttpError::description() const {
  switch (kind) {
    case Kind::status: return "the server answered with HTTP status " + std::to_string(status);
    case Kind::tooLarge: return "the answer was larger than allowed";
    case Kind::unreachable:
      return detail.empty() ? "the server could not be reached"
                            : "the server could not be reached: " + detail;
    case Kind::timedOut: return "the request timed out";
    case Kind::cancelled: return "the transfer was cancelled";
    case Kind::fileSystem: return "the download could not be written: " + code.message();
    case Kind::transfer: return detail;
  }
  return detail;
}

std::expected<void, HttpError> runHttpDownload(const HttpDownload& download,
                                               std::stop_token stop) {
  FileReceiver receiver(download);
  const Transfer transfer{
      .url = download.url,
      .rangeFrom = download.written > 0 ? std::optional(download.written) : std::nullopt,
      .idleTimeout = download.idleTimeout,
      .minimumRate = download.minimumRate,
      .schemes = download.schemes,
  };
  auto result = run(transfer, receiver, stop);
  receiver.close();
  return result;
}

std::expected<std::string, HttpError> httpGet(const HttpGet& request, std::stop_token stop) {
  MemoryReceiver receiver(request.maxBytes);
  const Transfer transfer{
      .url = request.url,
      .rangeFrom = std::nullopt,
      .idleTimeout = request.idleTimeout,
      .minimumRate = request.minimumRate,
      .schemes = request.schemes,
      .connectTimeout = request.connectTimeout,
      .route = request.route,
  };
  auto result = run(transfer, receiver, stop);
  if (!result) return std::unexpected(result.error());
  return std::move(receiver.body);
}

std::expected<HttpAnswer, HttpError> httpPost(const HttpPost& request, std::stop_token stop) {
  MemoryReceiver receiver(request.maxBytes, /*anyStatus=*/true);
  const Transfer transfer{
      .url = request.url,
      .rangeFrom = std::nullopt,
      .idleTimeout = request.idleTimeout,
      .minimumRate = {},
      .schemes = request.schemes,
      .connectTimeout = request.connectTimeout,
      .post = &request,
      .route = request.route,
  };
  auto result = run(transfer, receiver, stop);
  if (!result) return std::unexpected(result.error());
  return HttpAnswer{receiver.status, std::move(receiver.body)};
}

}  // namespace platform
