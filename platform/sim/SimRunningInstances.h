#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/RunningInstances.h"

namespace platform::sim {

// Instances the test lists, each under a bundle identifier. Every request to
// quit is recorded; an instance asked to quit is gone from then on, as a
// well-behaved application would be.
class SimRunningInstances final : public RunningInstances {
 public:
  // This process; others() never names it.
  explicit SimRunningInstances(ProcessID self = 1) : self_(self) {}

  void add(std::string bundleIdentifier, RunningInstance instance);
  // The instances asked to quit, in order.
  const std::vector<RunningInstance>& quitRequests() const { return quitRequests_; }

  std::vector<RunningInstance> others(std::string_view bundleIdentifier) override;
  bool askToQuit(const RunningInstance& instance) override;

 private:
  struct Entry {
    std::string bundleIdentifier;
    RunningInstance instance;
  };

  ProcessID self_;
  std::vector<Entry> running_;
  std::vector<RunningInstance> quitRequests_;
};

}  // namespace platform::sim
