#pragma once

// HTTP over libcurl, the one HTTP client of the application: a file download
// into a partial file (resumable with a byte range), a small answer read into
// memory, and a request with a body (POST) whose answer is read into memory.
// All block the calling thread, so call them from a worker, never from the
// main thread.
//
// Certificates are always checked. Time-outs count silence (no byte in
// either direction for that long, connecting included), never the length of
// the whole transfer, so a slow but steady download is never cut off; an
// answer that comes on too slowly (a server that trickles a byte now and
// then) is cut off by the minimum rate.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

namespace platform {

// Why a transfer failed. Callers map it to their own errors; description()
// is for logs.
struct HttpError {
  enum class Kind {
    status,       // the final answer's `status` is not one the call accepts
    tooLarge,     // the body grew beyond the caller's limit; the transfer stopped there
    unreachable,  // no name, no connection, no secure handshake, or the connection broke
    timedOut,     // nothing arrived for longer than the idle time-out
    cancelled,    // the caller's stop token asked to stop
    fileSystem,   // writing the body to its file failed: `code`
    transfer,     // any other failure of the transfer: `detail` is libcurl's text
  };

  Kind kind = Kind::transfer;
  int status = 0;
  std::error_code code;
  std::string detail;

  static HttpError badStatus(int status) { return {Kind::status, status, {}, {}}; }
  static HttpError tooLarge() { return {Kind::tooLarge, 0, {}, {}}; }
  static HttpError unreachable(std::string detail) {
    return {Kind::unreachable, 0, {}, std::move(detail)};
  }
  static HttpError timedOut() { return {Kind::timedOut, 0, {}, {}}; }
  static HttpError cancelled() { return {Kind::cancelled, 0, {}, {}}; }
  static HttpError fileSystem(std::error_code code) { return {Kind::fileSystem, 0, code, {}}; }
  static HttpError transfer(std::string detail) { return {Kind::transfer, 0, {}, std::move(detail)}; }

  // One English line for the log, for example "the server answered with HTTP status 404".
  std::string description() const;

  bool operator==(const HttpError&) const = default;
};

// The slowest an answer may come: once its first byte is in, fewer than
// `bytesPerSecond` over a whole `window` ends the transfer as `timedOut`.
// A `bytesPerSecond` of 0 sets no minimum.
struct HttpMinimumRate {
  std::int64_t bytesPerSecond = 1024;
  std::chrono::milliseconds window{30'000};
};

// Which addresses a transfer may use. Only https:// unless a test injects a
// loopback http:// server.
struct HttpSchemes {
  // The address asked for may be http:// as well.
  bool plainAddress = false;
  // Redirects may lead to http:// as well.
  bool plainRedirects = false;

  static HttpSchemes httpsOnly() { return {}; }
  static HttpSchemes plainAllowed() { return {true, true}; }
};

// How a request reaches its server. The defaults suit downloads; a request
// that carries what the user reads to a server of the user's choice narrows
// them.
struct HttpRoute {
  // A proxy named by the environment (http_proxy, https_proxy, ALL_PROXY and
  // their kin) may carry the request. Off, the request goes straight to its
  // address whatever the environment says.
  bool viaProxy = true;
  // Redirects are followed (to the schemes allowed). Off, a redirect is the
  // final answer like any other status.
  bool followRedirects = true;
};

// GET `url` into the file `partial`.
struct HttpDownload {
  std::string url;
  std::filesystem::path partial;
  // What the partial file holds already. Above 0, only the rest is asked for
  // (a byte range), and only then is a 206 answer accepted.
  std::int64_t written = 0;
  // The file's full size. An answer that would grow the partial file beyond it
  // stops as `tooLarge`, so a misbehaving server cannot fill the disk.
  std::int64_t limit = 0;
  // Told the partial file's new size after each piece written.
  std::function<void(std::int64_t written)> received;
  std::chrono::milliseconds idleTimeout{30'000};
  HttpMinimumRate minimumRate{};
  HttpSchemes schemes;
  // Told, once the answer is accepted, the whole file's size as the answer
  // announces it: its Content-Length, plus what the partial file holds
  // already for a 206. Not called when the answer gives no length.
  std::function<void(std::int64_t whole)> announced = {};
};

// Sets up the HTTP library's process-wide state. The library's own set-up
// is not safe once other threads run, so a program calls this while it still
// has one thread; every transfer also makes sure of it, for programs that
// do not.
void initialiseHttp();

// A 200 answer starts the partial file anew, a 206 answer to a ranged request
// appends to it, any other final status is `status`. Whatever was written
// stays in the partial file. The partial file is written only while it is a
// plain file of its own (no link, no other name, no FIFO) that still stands
// at its path; anything else is `fileSystem` with a NotPlainFile code.
std::expected<void, HttpError> runHttpDownload(const HttpDownload& download,
                                               std::stop_token stop = {});

// GET `url` into memory.
struct HttpGet {
  std::string url;
  // The body may hold at most this many bytes; reading stops past it.
  std::size_t maxBytes = 0;
  std::chrono::milliseconds idleTimeout{30'000};
  // How long connecting may take; zero leaves it to the idle time-out.
  std::chrono::milliseconds connectTimeout{0};
  HttpMinimumRate minimumRate{};
  HttpSchemes schemes;
  HttpRoute route = {};
};

// The body of a 200 answer. Any other final status (304 and 206 included:
// no range is asked and nothing is cached) is `status`.
std::expected<std::string, HttpError> httpGet(const HttpGet& request, std::stop_token stop = {});

// POST `body` to `url`.
struct HttpPost {
  std::string url;
  std::string contentType;
  std::string body;
  // The answer's body may hold at most this many bytes; reading stops past it.
  std::size_t maxBytes = 0;
  std::chrono::milliseconds idleTimeout{30'000};
  // How long connecting may take; zero leaves it to the idle time-out.
  std::chrono::milliseconds connectTimeout{0};
  HttpSchemes schemes;
  HttpRoute route = {};
};

// The final answer to a request, whatever its status.
struct HttpAnswer {
  int status = 0;
  std::string body;

  bool operator==(const HttpAnswer&) const = default;
};

// The final answer whatever its status: servers explain a refusal in its
// body, and the caller decides what each status means. Fails only when no
// whole answer arrived (or it was larger than `maxBytes`).
std::expected<HttpAnswer, HttpError> httpPost(const HttpPost& request, std::stop_token stop = {});

}  // namespace platform
