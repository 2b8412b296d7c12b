#pragma once

#include "platform/Executor.h"

namespace platform::linux_qt {

// Posts work to the Qt main thread's event loop (from any thread). Work posted
// when no application object exists, or after it is gone, is dropped.
class QtMainThread final : public Executor {
 public:
  void post(std::function<void()> work) override;

  // True on the thread that runs the Qt application's event loop.
  static bool isCurrent();
};

}  // namespace platform::linux_qt
