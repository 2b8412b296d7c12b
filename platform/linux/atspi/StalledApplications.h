#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/Clock.h"
#include "platform/Time.h"

namespace platform::linux_qt {

// Remembers which applications lately let a request run into the timeout.
// A frozen application would make every request of a read wait in turn;
// instead, its requests fail at once for a while after the first timeout,
// so one read waits once. Applications are named by their bus name.
class StalledApplications {
 public:
  explicit StalledApplications(const Clock& clock, Duration quiet = std::chrono::seconds(2))
      : clock_(clock), quiet_(quiet) {}

  void timedOut(const std::string& application);
  bool isStalled(const std::string& application) const;

 private:
  const Clock& clock_;
  Duration quiet_;
  mutable std::mutex mutex_;
  std::map<std::string, MonotonicTime> until_;
};

}  // namespace platform::linux_qt
