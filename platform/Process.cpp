#include "platform/Process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

ProcessID currentProcessID() { return static_cast<ProcessID>(::getpid()); }

int openProcessDescriptor(ProcessID id) {
  // Called through syscall(): the C library's wrapper of this release is
  // declared without C linkage for C++.
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0u));
}

void waitForProcessEnd(ProcessID id) {
  if (id <= 0) return;
  const int pidfd = openProcessDescriptor(id);
  if (pidfd >= 0) {
    // The descriptor becomes readable when the process ends, whoever its
    // parent is; it cannot be mistaken for a later process given the same id.
    pollfd watch{pidfd, POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    return;
  }
  if (errno == ESRCH) return;
  // A system without process descriptors: probe with signal 0.
  while (::kill(id, 0) == 0 || errno == EPERM) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace platform
