#pragma once

// Test support: a private Xvfb server and plain X windows of known colours on
// it. Header-only so that the tests of several modules can share it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/X11Connection.h"

namespace xvfb_testing {

// The Xvfb program on PATH, if it is installed.
inline std::optional<std::string> findXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "Xvfb";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// Forks a child that dies with the test process and writes nowhere; the
// child goes on from here (0 is returned there) to run its program.
inline pid_t forkQuietChild() {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  return pid;
}

// Ends a child forked here and waits for it.
inline void stopChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// An Xvfb server with one screen and a black root window, on a display number
// it picks itself. Stopped when this goes; it also dies with the test process.
class XvfbServer {
 public:
  // `extra` goes on Xvfb's command line as well ("-extension", "XTEST").
  XvfbServer(const std::string& program, int width, int height, int depth, std::vector<std::string> extra = {}) {
    int fds[2];
    if (::pipe(fds) != 0) {
      error_ = "pipe failed";
      return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::vector<std::string> args = {program, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-br",
                                     "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = forkQuietChild();
    if (pid_ == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      error_ = "fork failed";
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (::poll(&pfd, 1, 10000) > 0) {
      char buffer[16];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
      if (number.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
      error_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
  }

  ~XvfbServer() { stopChild(pid_); }

  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Another X client program (a compositor, an editor), started on the test
// server with no arguments. Stopped when this goes; it also dies with the
// test process.
class ClientProgram {
 public:
  ClientProgram(const std::string& program, const std::string& display) {
    pid_ = forkQuietChild();
    if (pid_ == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  ~ClientProgram() { stopChild(pid_); }

  ClientProgram(const ClientProgram&) = delete;
  ClientProgram& operator=(const ClientProgram&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A client of the test server that makes windows of known colours.
class XClient {
 public:
  explicit XClient(const std::string& display) {
    auto opened = platform::linux_qt::x11::Connection::open(display);
    if (!opened) return;
    display_ = std::move(*opened);
    c_ = display_->get();
    screen_ = display_->screen();
    pidAtom_ = display_->atom("_NET_WM_PID");
  }

  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return screen_ != nullptr; }
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return screen_->root; }

  // A borderless window filled with 0xRRGGBB at (x, y) of `parent` (the root
  // when none), placed by no window manager, announcing `pid` as its process
  // when given. Mapped and drawn when `mapped`, once this returns.
  xcb_window_t window(int x, int y, int width, int height, std::uint32_t rgb, std::optional<std::uint32_t> pid,
                      xcb_window_t parent = XCB_WINDOW_NONE, bool mapped = true) {
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {pixelOf(rgb), 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent == XCB_WINDOW_NONE ? root() : parent,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (pid) {
      const std::uint32_t value = *pid;
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pidAtom_, XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    if (mapped) xcb_map_window(c_, w);
    sync();
    return w;
  }

  // Limits the window's visible outline to one rectangle of its own.
  void shape(xcb_window_t w, int x, int y, int width, int height) {
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 1, &r);
    sync();
  }

  // The window's outline rectangles, or none when it has no shape of its own.
  std::optional<std::vector<xcb_rectangle_t>> outline(xcb_window_t w) {
    using platform::linux_qt::x11::own;
    const auto extents = own(xcb_shape_query_extents_reply(c_, xcb_shape_query_extents(c_, w), nullptr));
    if (!extents || !extents->bounding_shaped) return std::nullopt;
    const auto reply =
        own(xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, w, XCB_SHAPE_SK_BOUNDING), nullptr));
    std::vector<xcb_rectangle_t> rects;
    if (reply) {
      const xcb_rectangle_t* first = xcb_shape_get_rectangles_rectangles(reply.get());
      rects.assign(first, first + xcb_shape_get_rectangles_rectangles_length(reply.get()));
    }
    return rects;
  }

  void warpPointer(int x, int y) {
    xcb_warp_pointer(c_, XCB_WINDOW_NONE, root(), 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sync();
  }

  void sync() { display_->sync(); }

 private:
  std::uint32_t pixelOf(std::uint32_t rgb) {
    const auto channel = [&](int shift) { return static_cast<std::uint16_t>(((rgb >> shift) & 0xff) * 0x101); };
    const auto reply = platform::linux_qt::x11::own(xcb_alloc_color_reply(
        c_, xcb_alloc_color(c_, screen_->default_colormap, channel(16), channel(8), channel(0)), nullptr));
    return reply ? reply->pixel : 0;
  }

  std::optional<platform::linux_qt::x11::Connection> display_;
  xcb_connection_t* c_ = nullptr;  // display_'s, when it opened
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

}  // namespace xvfb_testing
