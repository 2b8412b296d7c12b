/*
 * Serves scripted HTTP answers on the loopback address so that client code can be tested against
 * redirects, ranges, cut-off bodies, pauses and slow delivery. One thread accepts connections and
 * starts a worker for each; a worker reads one request, records it, picks the step for its path,
 * answers and closes. The mutex guards the scripts, the recorded requests, the open connections
 * and the stop flag. The condition variable wakes waiters when a request is recorded, a path is
 * resumed or the server stops. A path without a script or responder gets 404, so tests set these
 * up before the client asks.
 */
#include "platform/testing/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace platform::testing {

namespace {

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; otherwise SIGPIPE could end the whole test process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The request head, up to and including the blank line, and whatever of the
// body arrived with it; an empty head when the client went away first.
std::pair<std::string, std::string> readHead(int fd) {
  std::string data;
  char buffer[4096];
  std::size_t end;
  // Searches all the data gathered so far, so a blank line split between two reads is still found.
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() >= 65536) return {};
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return {data.substr(0, end + 4), data.substr(end + 4)};
}

// Reads the rest of a body of `length` bytes after `start`; what arrived when
// the client stops sending early.
std::string readBody(int fd, std::string start, std::size_t length) {
  char buffer[4096];
  while (start.size() < length) {
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, length - start.size()), 0);
    if (n <= 0) break;
    start.append(buffer, static_cast<std::size_t>(n));
  }
  // Also drops surplus bytes that came in with the head: with a length of 0 the result is empty
  // whatever start held.
  start.resize(std::min(start.size(), length));
  return start;
}

// Finds a header by name, ignoring case, and returns the first match without its leading spaces.
// Starting at the first line break skips the request line, and an empty line ends the search. For
// "Range: bytes=5-" the colon is at index 5, the length of the name, and the result is "bytes=5-".
std::optional<std::string> headerValue(const std::string& head, std::string_view name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const std::string_view line(head.data() + start, end - start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    at = end;
  }
  return std::nullopt;
}

// The first byte asked for by "bytes=N-" or "bytes=N-M"; none for anything else.
std::optional<std::size_t> rangeStart(const std::optional<std::string>& range) {
  if (!range || !range->starts_with("bytes=")) return std::nullopt;
  const std::size_t dash = range->find('-');
  // A dash at index 6 directly follows "bytes=", as in "bytes=-5", so there is no first byte. In
  // "bytes=100-199" the dash is at 9 and the three characters from 6 give 100.
  if (dash == std::string::npos || dash == 6) return std::nullopt;
  return std::stoul(range->substr(6, dash - 6));
}

std::string statusLine(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 302: return "HTTP/1.1 302 Found\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listening socket at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// Stops in a fixed order: set the flag and shut down connections to end blocked reads and writes,
// wake paused and slow workers, end the acceptor, then join the workers. The lock is released
// before the joins because each worker needs it to finish.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A worker removes its descriptor and closes it under this same lock, so every number listed
    // here still belongs to an open connection.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  // No new workers start once the acceptor has ended.
  for (std::thread& worker : workers_) worker.join();
}

std::string LoopbackHttpServer::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void LoopbackHttpServer::script(const std::string& path, std::vector<Step> steps) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::move(steps);
  // Starts the new script at its first step, even if the path has been served before.
  served_[path] = 0;
}

// Gives an address whose server is already shut down: the string is built first, then the local
// server is destroyed on return.
std::string LoopbackHttpServer::closedAddress() {
  const LoopbackHttpServer gone;
  return gone.baseURL();
}

// The function takes precedence over a script for the same path. It is called with the mutex held,
// so it must not call methods of this server that lock it, such as requests() or script(), or it
// would deadlock.
void LoopbackHttpServer::answerBy(const std::string& path, std::function<Step(const Request&)> answer) {
  std::lock_guard lock(mutex_);
  responders_[path] = std::move(answer);
}

void LoopbackHttpServer::resume(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // The path stays resumed: a resume that comes before the pause is not lost, and later pauses
    // on this path do not wait.
    resumed_.insert(path);
  }
  changed_.notify_all();
}

// Returns after 20 seconds even if the count was not reached, and does not say so; callers need to
// check the requests themselves.
void LoopbackHttpServer::waitForRequests(const std::string& path, std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(20), [&] {
    return std::ranges::count(requests_, path, &Request::path) >= static_cast<long>(count);
  });
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requestsFor(
    const std::string& path) const {
  std::vector<Request> matching;
  for (const Request& r : requests())
    if (r.path == path) matching.push_back(r);
  return matching;
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Taken before looking at the flag, so a new connection is either listed in time for the
    // destructor to shut it down or closed right here.
    std::lock_guard lock(mutex_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      if (stopping_) return;
      continue;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { serveConnection(fd); });
  }
}

// The caller must hold the mutex, as this reads the scripts and advances the served count.
LoopbackHttpServer::Step LoopbackHttpServer::nextStep(const Request& request) {
  const std::string& path = request.path;
  if (const auto responder = responders_.find(path); responder != responders_.end()) {
    return responder->second(request);
  }
  const auto script = scripts_.find(path);
  if (script == scripts_.end() || script->second.empty())
    return Step::refuse(404);
  std::size_t& index = served_[path];
  // The last step repeats once the script runs out: with two steps, requests one to four get steps
  // 0, 1, 1 and 1.
  const Step step = script->second[std::min(index, script->second.size() - 1)];
  ++index;
  return step;
}

// Returns false when the server is stopping, so the worker skips the rest of the body and can be
// joined.
bool LoopbackHttpServer::waitWhilePaused(const std::string& path) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || resumed_.contains(path); });
  return !stopping_;
}

// False once the server stops or the client goes away.
bool LoopbackHttpServer::sendSlowly(int fd, std::string_view body, std::size_t piece,
                                    std::chrono::milliseconds every) {
  while (!body.empty()) {
    // A piece size of 0 is raised to 1, or the loop would never advance. A body of 10 with pieces
    // of 4 goes out as 4, 4 and 2.
    const std::size_t n = std::min(std::max<std::size_t>(piece, 1), body.size());
    if (!sendAll(fd, body.substr(0, n))) return false;
    body.remove_prefix(n);
    std::unique_lock lock(mutex_);
    // Serves as the pause between pieces, but ends early when the server stops.
    if (changed_.wait_for(lock, every, [&] { return stopping_; })) return false;
  }
  return true;
}

void LoopbackHttpServer::serveConnection(int fd) {
  auto [head, bodyStart] = readHead(fd);
  const std::size_t pathStart = head.find(' ');
  const std::size_t pathEnd =
      pathStart == std::string::npos ? std::string::npos : head.find(' ', pathStart + 1);
  // A head that is empty or has no path is neither recorded nor answered; the connection is just
  // closed.
  if (pathEnd != std::string::npos) {
    const std::string path = head.substr(pathStart + 1, pathEnd - pathStart - 1);
    const std::optional<std::string> range = headerValue(head, "Range");
    const std::optional<std::string> declaredLength = headerValue(head, "Content-Length");
    std::string requestBody =
        readBody(fd, std::move(bodyStart),
                 declaredLength ? std::min<std::size_t>(std::stoul(*declaredLength), 64 << 20) : 0);
    Step step;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({path, range, head.substr(0, pathStart), headerValue(head, "Content-Type"),
                           std::move(requestBody)});
      // Recorded and matched to a step under one lock, so steps are handed out in the order in
      // which requests are listed.
      step = nextStep(requests_.back());
    }
    changed_.notify_all();

    std::string headers;
    // A view into the local step, which must stay alive until the last byte has been sent.
    std::string_view body = step.body;
    // The length announced to the client, kept apart from the number of bytes sent at first; a gap
    // between the two is how a broken or delayed transfer is produced.
    std::size_t declared = body.size();
    std::size_t sent = body.size();
    switch (step.answer) {
      case Answer::status:
        headers = statusLine(step.status);
        if (body.empty()) body = "scripted answer";
        declared = sent = body.size();
        break;
      case Answer::redirect:
        headers = statusLine(step.status) + "Location: " + step.location + "\r\n";
        body = {};
        declared = sent = 0;
        break;
      case Answer::ignoreRange:
        // Sends the whole body with 200 even when a range was asked for, so the client has to
        // notice that it did not get a partial answer.
        headers = statusLine(200);
        break;
      case Answer::serve:
      case Answer::shortBody:
      case Answer::drop:
      case Answer::pause:
      case Answer::trickle: {
        const std::optional<std::size_t> start = rangeStart(range);
        // A start equal to the size is already past the last byte; for an empty body this includes
        // a start of 0.
        if (start && *start >= step.body.size()) {
          headers = statusLine(416) + "Content-Range: bytes */" + std::to_string(step.body.size()) +
                    "\r\n";
          body = {};
        } else if (start) {
          // With a 10-byte body, "bytes=4-" gives "bytes 4-9/10" and leaves six bytes to send.
          headers = statusLine(206) + "Content-Range: bytes " + std::to_string(*start) + "-" +
                    std::to_string(step.body.size() - 1) + "/" + std::to_string(step.body.size()) +
                    "\r\n";
          body.remove_prefix(*start);
        } else {
          headers = statusLine(200);
        }
        declared = sent = body.size();
        // With 10 bytes and a cut of 4, shortBody announces 4 and sends 4, so it looks complete.
        // Drop and pause announce 10 and send 4. After a range the cut counts from the start of
        // that range.
        if (step.answer == Answer::shortBody) declared = sent = std::min(step.cut, body.size());
        if (step.answer == Answer::drop || step.answer == Answer::pause)
          sent = std::min(step.cut, body.size());
        // Only the headers go out first; sendSlowly then delivers the whole body.
        if (step.answer == Answer::trickle) sent = 0;
        break;
      }
    }
    headers += "Content-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n\r\n";
    if (sendAll(fd, headers) && sendAll(fd, body.substr(0, sent))) {
      // Sends what was held back once the path is resumed, which completes the announced length.
      if (step.answer == Answer::pause && waitWhilePaused(path)) sendAll(fd, body.substr(sent));
      if (step.answer == Answer::trickle) sendSlowly(fd, body, step.cut, step.every);
    }
  }
  std::lock_guard lock(mutex_);
  // Unlisted before the close, under the lock, so that the destructor cannot shut down a number
  // the system has already given to something else.
  std::erase(connections_, fd);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace platform::testing
