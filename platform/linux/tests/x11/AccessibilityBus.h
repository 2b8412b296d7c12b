#pragma once

// Test support: a private desktop accessibility bus. Starts a private session
// bus, the accessibility bus launcher on it for one X display, and switches
// accessibility on, so that programs started with environment() expose their
// elements and a reader in this process can reach them. Nothing of the
// machine's own session is touched. Header-only so that the tests of several
// modules can share it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/tests/x11/PrivateSessionBus.h"

namespace bus_testing {

// A child process with its own environment, its standard input and output
// on pipes, in a process group of its own (so that what it starts goes with
// it). Its standard error is dropped, or mixed into its output. Stopped when
// this goes; it also dies with the test process.
class ChildProcess {
 public:
  enum class Errors { dropped, intoOutput };

  ChildProcess(std::vector<std::string> args, const std::map<std::string, std::optional<std::string>>& environment,
               Errors errors = Errors::dropped) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    ::fcntl(in[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      for (const auto& [name, value] : environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (errors == Errors::intoOutput) {
        ::dup2(out[1], 2);
      } else {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 2);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~ChildProcess() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0 && !exitStatus_) {
      ::kill(-pid_, SIGTERM);
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes one line to its standard input; whether all of it went.
  bool write(const std::string& line) {
    const std::string text = line + "\n";
    return input_ >= 0 && ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line of its standard output, waiting up to `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || output_ < 0) return std::nullopt;
      pollfd pfd{output_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char buffer[512];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      buffered_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Waits up to `timeout` for it to end; its exit status, or none.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitStatus_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitStatus_;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
  std::optional<int> exitStatus_;
};

// The session bus, the accessibility bus on it, and accessibility switched on.
class AccessibilityBus {
 public:
  explicit AccessibilityBus(const std::string& display) : display_(display) {
    if (!session_.running()) {
      error_ = session_.error();
      return;
    }
    const auto launcher = findProgram("at-spi-bus-launcher");
    const auto send = findProgram("dbus-send");
    if (!launcher || !send) {
      error_ = !launcher ? "at-spi-bus-launcher is not installed" : "dbus-send is not installed";
      return;
    }
    send_ = *send;
    launcher_.emplace(std::vector<std::string>{*launcher, "--launch-immediately"}, environment());
    if (!launcher_->started()) {
      error_ = "at-spi-bus-launcher did not start";
      return;
    }
    // The launcher answers for the accessibility bus once that bus runs. Its
    // name is asked for only once it holds it: a call to the name before then
    // would have the session bus start a second launcher of its own, one
    // without this display, whose socket every desktop of the tests running
    // at the same time shares.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!launcherHoldsItsName() ||
           !call({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"})) {
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "the accessibility bus did not come up";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!call({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
               "string:IsEnabled", "variant:boolean:true"})) {
      error_ = "accessibility could not be switched on";
      return;
    }
    startRegistry();
    ready_ = true;
  }

  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  bool running() const { return ready_; }
  const std::string& error() const { return error_; }
  const std::string& sessionAddress() const { return session_.address(); }

  // What a process on this desktop sees: the display and the private session
  // bus, none of the buses or the Wayland display it inherited, and settings
  // kept in memory.
  std::map<std::string, std::optional<std::string>> environment() const {
    return {
        {"DISPLAY", display_},
        {"DBUS_SESSION_BUS_ADDRESS", session_.address()},
        {"AT_SPI_BUS_ADDRESS", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"XDG_SESSION_TYPE", "x11"},
        {"GSETTINGS_BACKEND", "memory"},
        {"GIO_USE_VFS", "local"},
        {"NO_AT_BRIDGE", std::nullopt},
    };
  }

  // What another toolkit's program on this desktop sees, with a home of its
  // own under `home`, so that no earlier session or setting of the machine
  // changes what it shows, and its accessibility on.
  std::map<std::string, std::optional<std::string>> environmentWithHome(const std::filesystem::path& home) const {
    auto environment = this->environment();
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    environment["GTK_THEME"] = "Adwaita";
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    return environment;
  }

  // Makes this process one of the desktop's (call before anything connects).
  void applyToThisProcess() const {
    for (const auto& [name, value] : environment()) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // One dbus-send call on the session bus; whether it was answered.
  bool call(std::vector<std::string> args) {
    args.insert(args.begin(), {send_, "--session", "--print-reply"});
    ChildProcess child(std::move(args), environment());
    return child.wait(std::chrono::seconds(10)) == 0;
  }

  // The lines dbus-send prints for one call on the session bus.
  std::vector<std::string> answer(std::vector<std::string> args) {
    args.insert(args.begin(), {send_, "--session", "--print-reply"});
    ChildProcess child(std::move(args), environment());
    std::vector<std::string> lines;
    while (auto line = child.readLine(std::chrono::seconds(10))) lines.push_back(std::move(*line));
    child.wait(std::chrono::seconds(10));
    return lines;
  }

  bool launcherHoldsItsName() {
    const auto lines = answer({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"});
    return std::ranges::any_of(lines, [](const std::string& l) { return l.find("boolean true") != std::string::npos; });
  }

  // Has the accessibility bus start its registry now. A program's first
  // registration waits for the registry for at most D-Bus's 25 s reply time;
  // on a loaded machine a registry started on demand by that registration
  // can take longer, and the program then runs without accessibility. A
  // registry that does not answer is left to the tests to notice.
  void startRegistry() {
    std::string address;
    for (const std::string& line : answer({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"})) {
      const auto open = line.find("string \"");
      if (open == std::string::npos) continue;
      address = line.substr(open + 8);
      if (!address.empty() && address.back() == '"') address.pop_back();
      break;
    }
    if (address.empty()) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      ChildProcess ping({send_, "--bus=" + address, "--print-reply", "--reply-timeout=30000",
                         "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                         "org.freedesktop.DBus.Peer.Ping"},
                        environment());
      if (ping.wait(std::chrono::seconds(40)) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::string display_;
  PrivateSessionBus session_;
  std::string send_;
  std::optional<ChildProcess> launcher_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace bus_testing
