#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"

namespace platform {

// Another running copy of an application, found by its bundle identifier.
struct RunningInstance {
  ProcessID processID = 0;
  // The application folder it runs from ("…/Hovra.app"); empty when unknown.
  std::filesystem::path bundle;

  friend bool operator==(const RunningInstance&, const RunningInstance&) = default;
};

// The user's other running instances of an application, and the ordinary
// request to quit. Main thread only.
class RunningInstances {
 public:
  virtual ~RunningInstances() = default;

  // This user's running processes whose application folder carries
  // `bundleIdentifier`, this process left out.
  virtual std::vector<RunningInstance> others(std::string_view bundleIdentifier) = 0;

  // Asks the instance to quit as its own Quit command would, without waiting
  // for it and without forcing it. False when the request could not be
  // delivered (the process has already gone, for one).
  virtual bool askToQuit(const RunningInstance& instance) = 0;
};

}  // namespace platform
