/*
 * Keeps one deadline per application under the mutex; each timeout moves it to now plus the quiet
 * period, and isStalled() compares against it.
 */
#include "platform/linux/atspi/StalledApplications.h"

namespace platform::linux_qt {

void StalledApplications::timedOut(const std::string& application) {
  std::lock_guard lock(mutex_);
  until_[application] = clock_.monotonicNow() + quiet_;
}

bool StalledApplications::isStalled(const std::string& application) const {
  std::lock_guard lock(mutex_);
  const auto it = until_.find(application);
  return it != until_.end() && clock_.monotonicNow() < it->second;
}

}  // namespace platform::linux_qt
