#include "platform/sim/SimScreens.h"

namespace platform::sim {

std::vector<Screen> SimScreens::screens() const {
  std::lock_guard lock(mutex_);
  ++queries_;
  return screens_;
}

void SimScreens::setScreens(std::vector<Screen> screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

std::size_t SimScreens::queryCount() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace platform::sim
