#include "platform/ProcessStarter.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

extern char** environ;

namespace platform {
namespace {

// The descriptor a confirming program writes its byte to.
constexpr int kConfirmDescriptor = 3;

int exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// A child of ours, reaped exactly once.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}

  ~Child() {
    if (status_) return;
    // The child may run long after we stop caring (it can outlive us); a
    // detached waiter collects it whenever it ends.
    std::thread([pid = pid_] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The exit status, waiting for it when `block`; none while it runs.
  std::optional<int> reap(bool block) {
    if (status_) return status_;
    int status = 0;
    pid_t got = 0;
    do {
      got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return std::nullopt;
    status_ = got == pid_ ? exitStatus(status) : -1;
    return status_;
  }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

class PosixStartedProcess final : public StartedProcess {
 public:
  explicit PosixStartedProcess(pid_t pid) : child_(pid) {}

  ProcessID processID() const override { return child_.pid(); }
  int waitForExit() override { return *child_.reap(true); }

 private:
  Child child_;
};

class PosixConfirmingProcess final : public ConfirmingProcess {
 public:
  PosixConfirmingProcess(pid_t pid, int confirmations)
      : child_(pid), confirmations_(confirmations), ending_(openProcessDescriptor(pid)) {}

  ProcessID processID() const override { return child_.pid(); }

  LaunchOutcome waitForConfirmation(std::chrono::milliseconds timeout) override {
    if (outcome_) return *outcome_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (takeByte()) return *(outcome_ = LaunchOutcome::confirmed);
      if (child_.reap(false)) {
        // What it wrote before it ended is still in the pipe.
        return *(outcome_ = takeByte() ? LaunchOutcome::confirmed : LaunchOutcome::ended);
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return LaunchOutcome::timedOut;
      pollfd watch[2];
      nfds_t count = 0;
      if (confirmations_.get() >= 0) watch[count++] = {confirmations_.get(), POLLIN, 0};
      if (ending_.get() >= 0) watch[count++] = {ending_.get(), POLLIN, 0};
      // Without a process descriptor the end is looked for every 0.1 s.
      const auto wait = ending_.get() >= 0 ? left : std::min(left, std::chrono::milliseconds(100));
      ::poll(watch, count, static_cast<int>(wait.count()));
    }
  }

 private:
  // Reads the byte if it is there; an end of file means it never will be.
  bool takeByte() {
    if (confirmations_.get() < 0) return false;
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(confirmations_.get(), &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) return true;
    if (got == 0) confirmations_.reset();
    return false;
  }

  Child child_;
  UniqueFd confirmations_;  // the pipe's read end, non-blocking
  UniqueFd ending_;         // readable once the program has ended; -1 without process descriptors
  std::optional<LaunchOutcome> outcome_;
};

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  // `handedDown`, when given, becomes the program's descriptor 3.
  explicit SpawnSetup(int handedDown = -1) {
    failure_ = posix_spawnattr_init(&attributes_);
    if (failure_) return;
    haveAttributes_ = true;
    failure_ = posix_spawn_file_actions_init(&actions_);
    if (failure_) return;
    haveActions_ = true;
    sigset_t none;
    sigemptyset(&none);
    // Its own session, so that the end of our session or a signal to our
    // process group leaves it running; a clean signal mask, whatever thread
    // of ours starts it.
    failure_ = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    if (!failure_) failure_ = posix_spawnattr_setsigmask(&attributes_, &none);
    for (int fd = 0; fd <= 2 && !failure_; ++fd) {
      failure_ = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                                  fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    int firstClosed = 3;
    if (handedDown >= 0 && !failure_) {
      failure_ = posix_spawn_file_actions_adddup2(&actions_, handedDown, kConfirmDescriptor);
      firstClosed = kConfirmDescriptor + 1;
    }
    // Nothing of ours beyond the standard streams: a helper that outlives us
    // must not keep our sockets and files open.
    if (!failure_) failure_ = posix_spawn_file_actions_addclosefrom_np(&actions_, firstClosed);
  }

  ~SpawnSetup() {
    if (haveActions_) posix_spawn_file_actions_destroy(&actions_);
    if (haveAttributes_) posix_spawnattr_destroy(&attributes_);
  }

  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // An errno value; 0 when everything is set.
  int failure() const { return failure_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool haveAttributes_ = false;
  bool haveActions_ = false;
  int failure_ = 0;
};

// Starts the program; its pid, or the system's description of the failure.
std::expected<pid_t, std::string> spawn(const std::filesystem::path& executable,
                                        std::span<const std::string> arguments, const SpawnSetup& setup,
                                        char* const* environment) {
  std::string program = executable.string();
  std::vector<std::string> storage(arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 2);
  argv.push_back(program.data());
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  if (setup.failure()) return std::unexpected(std::string(std::strerror(setup.failure())));
  pid_t pid = 0;
  const int failure =
      posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environment);
  if (failure) return std::unexpected(std::string(std::strerror(failure)));
  return pid;
}

std::string lastErrorText() { return std::strerror(errno); }

// The confirmation descriptor this program was given, once taken.
struct Confirmation {
  std::mutex mutex;
  int fd = -1;
};

Confirmation& confirmation() {
  static Confirmation state;
  return state;
}

// Takes the descriptor out of the environment; the mutex is held.
void takeLocked(Confirmation& state) {
  const std::string name(kLaunchConfirmVariable);
  const char* text = std::getenv(name.c_str());
  if (!text) return;
  const std::string value = text;
  // Nothing this program starts is the program that confirms.
  ::unsetenv(name.c_str());
  int fd = value.empty() ? -1 : 0;
  for (char c : value) {
    if (c < '0' || c > '9' || fd > 100000) {
      fd = -1;
      break;
    }
    fd = fd * 10 + (c - '0');
  }
  // The newest variable names the descriptor to confirm through.
  if (state.fd >= 0 && state.fd != fd) ::close(state.fd);
  state.fd = -1;
  struct stat info {};
  // Only a pipe: a stale variable must not make us write into some other file.
  if (fd < 3 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  state.fd = fd;
}

}  // namespace

std::expected<std::unique_ptr<StartedProcess>, std::string> PosixProcessStarter::start(
    const std::filesystem::path& executable, std::span<const std::string> arguments) {
  const SpawnSetup setup;
  const auto pid = spawn(executable, arguments, setup, environ);
  if (!pid) return std::unexpected(pid.error());
  return std::make_unique<PosixStartedProcess>(*pid);
}

std::expected<std::unique_ptr<ConfirmingProcess>, std::string> startConfirming(
    const std::filesystem::path& executable, std::span<const std::string> arguments) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(lastErrorText());
  UniqueFd reading(ends[0]);
  UniqueFd writing(ends[1]);
  // Handed down as descriptor 3 through a copy: duplicating a descriptor
  // onto its own number would leave it closed on exec.
  if (writing.get() == kConfirmDescriptor) {
    const int moved = ::fcntl(writing.get(), F_DUPFD_CLOEXEC, kConfirmDescriptor + 1);
    if (moved < 0) return std::unexpected(lastErrorText());
    writing.reset(moved);
  }
  if (::fcntl(reading.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(lastErrorText());

  const std::string variable = std::string(kLaunchConfirmVariable) + "=";
  std::vector<std::string> storage{variable + std::to_string(kConfirmDescriptor)};
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with(variable)) storage.emplace_back(*entry);
  }
  std::vector<char*> environment;
  for (std::string& entry : storage) environment.push_back(entry.data());
  environment.push_back(nullptr);

  const SpawnSetup setup(writing.get());
  const auto pid = spawn(executable, arguments, setup, environment.data());
  if (!pid) return std::unexpected(pid.error());
  // Only the program holds the write end now, so its end closes the pipe.
  writing.reset();
  return std::make_unique<PosixConfirmingProcess>(*pid, reading.release());
}

void takeLaunchConfirmation() {
  Confirmation& state = confirmation();
  const std::lock_guard lock(state.mutex);
  takeLocked(state);
}

bool confirmLaunch() {
  Confirmation& state = confirmation();
  const std::lock_guard lock(state.mutex);
  takeLocked(state);
  if (state.fd < 0) return false;
  // A starter that stopped waiting has closed its end; that must not end
  // us with SIGPIPE. The signal is held back on this thread for the write,
  // and one it raised is taken before it is let through again.
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const char byte = '1';
  ssize_t sent = 0;
  do {
    sent = ::write(state.fd, &byte, 1);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && errno == EPIPE) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(state.fd);
  state.fd = -1;
  return sent == 1;
}

}  // namespace platform
