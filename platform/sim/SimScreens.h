#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/Screens.h"

namespace platform::sim {

// Screens that a test lays out. Safe to use from any thread.
class SimScreens final : public Screens {
 public:
  SimScreens() = default;
  explicit SimScreens(std::vector<Screen> screens) : screens_(std::move(screens)) {}

  std::vector<Screen> screens() const override;

  void setScreens(std::vector<Screen> screens);
  // How many times screens() was asked.
  std::size_t queryCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Screen> screens_;
  mutable std::size_t queries_ = 0;
};

}  // namespace platform::sim
