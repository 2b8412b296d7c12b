#pragma once

#include <functional>

namespace platform {

// Runs work on one particular thread, later and in the order posted.
// post() may be called from any thread.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace platform
