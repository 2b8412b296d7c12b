#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients. Each path follows a
// script of answers, one per request (the last one repeats), and every request
// is recorded with its method, Range and Content-Type headers and its body.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform::testing {

class LoopbackHttpServer {
 public:
  enum class Answer {
    serve,        // 200 with the body, or 206 with the rest for "Range: bytes=N-"
    ignoreRange,  // always 200 with the whole body
    status,       // `status` with the body, or a short text when the body is empty
    shortBody,    // as serve, but only `cut` bytes are declared and sent
    drop,         // as serve, but the connection closes after `cut` body bytes
    pause,        // as serve, but waits after `cut` body bytes until resume() or the end
    redirect,     // `status` (302 unless set) to `location`
    trickle,      // as serve, but `cut` body bytes at a time, `every` apart
  };

  struct Step {
    Answer answer = Answer::serve;
    std::string body;
    int status = 404;
    std::size_t cut = 0;
    std::string location;
    std::chrono::milliseconds every{0};

    static Step serve(std::string body) { return make(Answer::serve, std::move(body)); }
    static Step ignoreRange(std::string body) { return make(Answer::ignoreRange, std::move(body)); }
    static Step refuse(int code) { return respond(code, {}); }
    static Step respond(int code, std::string body) {
      Step step = make(Answer::status, std::move(body));
      step.status = code;
      return step;
    }
    static Step shortBody(std::string body, std::size_t cut) {
      return make(Answer::shortBody, std::move(body), cut);
    }
    static Step drop(std::string body, std::size_t cut) {
      return make(Answer::drop, std::move(body), cut);
    }
    static Step pause(std::string body, std::size_t cut) {
      return make(Answer::pause, std::move(body), cut);
    }
    static Step redirect(std::string location, int status = 302) {
      Step step = make(Answer::redirect, {});
      step.location = std::move(location);
      step.status = status;
      return step;
    }
    static Step trickle(std::string body, std::size_t piece, std::chrono::milliseconds every) {
      Step step = make(Answer::trickle, std::move(body), piece);
      step.every = every;
      return step;
    }
    static Step make(Answer answer, std::string body, std::size_t cut = 0) {
      Step step;
      step.answer = answer;
      step.body = std::move(body);
      step.cut = cut;
      return step;
    }
  };

  struct Request {
    std::string path;
    std::optional<std::string> range;  // the Range header's value
    std::string method;                // "GET", "POST", ...
    std::optional<std::string> contentType;
    std::string body;  // as many bytes as Content-Length declared
  };

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string baseURL() const;
  // The address of a loopback port where nothing listens any more.
  static std::string closedAddress();
  int port() const { return port_; }

  // The answers for `path` (which starts with "/"), one per request in turn.
  void script(const std::string& path, std::vector<Step> steps);
  // Answers every request for `path` by what it asks: `answer` runs on the
  // server's thread with the request, the server's lock held (it must not
  // call back into the server). Takes the place of a script for that path.
  void answerBy(const std::string& path, std::function<Step(const Request&)> answer);
  // Lets paused answers of `path` send the rest of their body.
  void resume(const std::string& path);
  // Blocks until `count` requests for `path` have arrived.
  void waitForRequests(const std::string& path, std::size_t count);

  std::vector<Request> requests() const;
  std::vector<Request> requestsFor(const std::string& path) const;

 private:
  void acceptLoop();
  void serveConnection(int fd);
  Step nextStep(const Request& request);
  bool waitWhilePaused(const std::string& path);
  bool sendSlowly(int fd, std::string_view body, std::size_t piece, std::chrono::milliseconds every);

  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::vector<Step>> scripts_;
  std::map<std::string, std::function<Step(const Request&)>> responders_;
  std::map<std::string, std::size_t> served_;
  std::set<std::string> resumed_;
  std::vector<Request> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace platform::testing
