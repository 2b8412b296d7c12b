#include "platform/sim/SimRunningInstances.h"

#include <algorithm>

namespace platform::sim {

void SimRunningInstances::add(std::string bundleIdentifier, RunningInstance instance) {
  running_.push_back({std::move(bundleIdentifier), std::move(instance)});
}

std::vector<RunningInstance> SimRunningInstances::others(std::string_view bundleIdentifier) {
  std::vector<RunningInstance> found;
  for (const Entry& entry : running_) {
    if (entry.bundleIdentifier == bundleIdentifier && entry.instance.processID != self_) {
      found.push_back(entry.instance);
    }
  }
  return found;
}

bool SimRunningInstances::askToQuit(const RunningInstance& instance) {
  quitRequests_.push_back(instance);
  const auto gone = std::ranges::remove_if(
      running_, [&](const Entry& entry) { return entry.instance.processID == instance.processID; });
  const bool wasRunning = gone.begin() != gone.end();
  running_.erase(gone.begin(), gone.end());
  return wasRunning;
}

}  // namespace platform::sim
