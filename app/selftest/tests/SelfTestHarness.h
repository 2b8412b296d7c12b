#pragma once

// Test support: runs the built application executable as a child process
// with a command line of the test's own, in a private home, on no display or
// on a private X server (with, if asked, a private session bus carrying the
// accessibility bus, accessibility switched on), and hands back its output
// lines, its standard error and its exit status. A child still running at its
// time limit is killed with everything it started: the test fails instead of
// hanging.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DefaultsStore.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/testing/TestFolder.h"

namespace selftest_testing {

// Environment changes for the child: a value sets the variable, none removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

inline const std::filesystem::path kExecutable = HOVRA_APP_EXECUTABLE;
inline constexpr std::string_view kBundleIdentifier = HOVRA_BUNDLE_ID;

// HOME and the XDG folders, all inside one temporary folder of the test.
class PrivateHome {
 public:
  PrivateHome() {
    for (const auto* name : {"home", "config", "data", "cache", "runtime"}) {
      std::filesystem::create_directories(folder_.path() / name);
    }
    std::filesystem::permissions(folder_.path() / "runtime", std::filesystem::perms::owner_all);
  }

  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path config() const { return root() / "config"; }
  // The application's defaults file in this home.
  std::filesystem::path defaultsFile() const {
    return config() / std::string(kBundleIdentifier) / "defaults.json";
  }

  // Stores `values` in the application's defaults here, as an earlier run
  // would have left them.
  void seedDefaults(const std::map<std::string, platform::DefaultsValue>& values) const {
    std::filesystem::create_directories(defaultsFile().parent_path());
    platform::JsonFileDefaultsStore store(defaultsFile());
    for (const auto& [key, value] : values) store.set(key, value);
  }

  Environment environment() const {
    return {
        {"HOME", home().string()},
        {"XDG_CONFIG_HOME", config().string()},
        {"XDG_DATA_HOME", (root() / "data").string()},
        {"XDG_CACHE_HOME", (root() / "cache").string()},
        {"XDG_RUNTIME_DIR", (root() / "runtime").string()},
    };
  }

 private:
  platform::testing::TestFolder folder_;
};

// Where the child runs.
class TestDesktop {
 public:
  enum class Kind {
    none,                   // no display and no session bus at all
    xServer,                // a private Xvfb with a private session bus
    xServerAccessibility,   // the same with the accessibility bus, switched on
  };

  explicit TestDesktop(Kind kind) : kind_(kind) {
    if (kind == Kind::none) return;
    const auto program = xvfb_testing::findXvfb();
    if (!program) {
      error_ = "Xvfb is not installed";
      return;
    }
    server_ = std::make_unique<xvfb_testing::XvfbServer>(*program, 1024, 768, 24);
    if (!server_->running()) {
      error_ = server_->error();
      return;
    }
    if (kind == Kind::xServer) {
      session_ = std::make_unique<bus_testing::PrivateSessionBus>();
      if (!session_->running()) error_ = session_->error();
    } else {
      accessibility_ = std::make_unique<bus_testing::AccessibilityBus>(server_->display());
      if (!accessibility_->running()) error_ = accessibility_->error();
    }
  }

  // Empty when the desktop is ready.
  const std::string& error() const { return error_; }
  std::string display() const { return server_ ? server_->display() : std::string(); }

  Environment environment() const {
    Environment environment{
        {"WAYLAND_DISPLAY", std::nullopt}, {"AT_SPI_BUS_ADDRESS", std::nullopt},
        {"QT_QPA_PLATFORM", std::nullopt}, {"XDG_SESSION_TYPE", std::nullopt},
        {"DISPLAY", std::nullopt},         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
    };
    if (accessibility_) {
      for (const auto& [name, value] : accessibility_->environment()) environment[name] = value;
    } else if (server_) {
      environment["DISPLAY"] = server_->display();
      if (session_) environment["DBUS_SESSION_BUS_ADDRESS"] = session_->address();
    }
    return environment;
  }

 private:
  Kind kind_;
  std::unique_ptr<xvfb_testing::XvfbServer> server_;
  std::unique_ptr<bus_testing::PrivateSessionBus> session_;
  std::unique_ptr<bus_testing::AccessibilityBus> accessibility_;
  std::string error_;
};

// A test whose suite shares one private desktop of `kind`, started before
// its first test (starting one takes a while); its tests are skipped when
// the desktop cannot start.
template <TestDesktop::Kind kind>
class SharedDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = new TestDesktop(kind); }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override {
    if (!desktop_->error().empty()) GTEST_SKIP() << desktop_->error();
  }

  static const TestDesktop& desktop() { return *desktop_; }

 private:
  static inline TestDesktop* desktop_ = nullptr;
};

// One run of the executable.
struct Launch {
  // The arguments after the program path.
  std::vector<std::string> arguments;
  std::filesystem::path executable = kExecutable;
  // The folder it starts in; the test's own when empty.
  std::filesystem::path workingFolder;
  // Changes of the environment beyond the home's and the desktop's, applied last.
  Environment environment;
  std::chrono::seconds limit{120};
};

struct Outcome {
  // Standard output, split at line feeds (a last line without one included).
  std::vector<std::string> lines;
  std::string standardError;
  // The exit status, or 128 plus the signal that ended it; -1 when it was not
  // collected.
  int status = -1;
  // Killed at its time limit.
  bool overran = false;
};

namespace detail {

inline void applyEnvironment(const Environment& environment) {
  for (const auto& [name, value] : environment) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// Reads what is there; false at the end of the stream.
inline bool readSome(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace detail

// The lines as one text, each ending in a line feed, for failure messages.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Runs the executable to its end (or its limit) and collects what it wrote.
inline Outcome run(const Launch& launch, const PrivateHome& home, const TestDesktop& desktop) {
  Outcome outcome;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return outcome;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return outcome;
  }
  std::vector<std::string> args{launch.executable.string()};
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string folder = launch.workingFolder.string();

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    detail::applyEnvironment(home.environment());
    detail::applyEnvironment(desktop.environment());
    detail::applyEnvironment(launch.environment);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return outcome;
  }

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + launch.limit;
  bool outOpen = true;
  bool errOpen = true;
  // Until both streams end: the child (and anything it started that kept
  // them) has let go of them.
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.overran = true;
      break;
    }
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents) outOpen = detail::readSome(out[0], output);
    if (fds[1].revents) errOpen = detail::readSome(err[0], outcome.standardError);
  }
  ::close(out[0]);
  ::close(err[0]);
  if (outcome.overran) ::kill(-pid, SIGKILL);
  int status = 0;
  // The streams have ended; the child is at its end or was just killed.
  const auto reapDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (got < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > reapDeadline) {
      outcome.overran = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(10'000);
  }
  outcome.lines = detail::splitLines(output);
  return outcome;
}

// Runs the executable with `arguments` on no display at all.
inline Outcome runWithoutDisplay(std::vector<std::string> arguments, const PrivateHome& home,
                            std::filesystem::path executable = kExecutable) {
  const TestDesktop noDisplay(TestDesktop::Kind::none);
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.executable = std::move(executable);
  return run(launch, home, noDisplay);
}

// The run ended by itself, with status 0 and nothing on standard error.
inline void expectEndedCleanly(const Outcome& outcome) {
  EXPECT_FALSE(outcome.overran);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standardError, "");
}

}  // namespace selftest_testing
