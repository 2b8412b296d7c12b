#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/Executor.h"
#include "platform/Pointer.h"

namespace platform::sim {

// A pointer that a test moves, with keys and buttons it holds down. A failure,
// while one is set, answers every question instead of the state. Counts the
// questions. Safe to use from any thread.
//
// It wakes a watcher only once told where to deliver the wake; until then,
// like a desktop without the means, it cannot tell and every watcher keeps
// asking.
class SimPointer final : public Pointer {
 public:
  std::expected<PointerState, PointerError> state() override;
  bool wakeOnChange(std::function<void()> woken) override;
  void stopWaking() override;

  // From now on a watcher's wake is posted to `deliverTo`.
  void deliverWakesOn(Executor& deliverTo);
  // A watcher waits for a change.
  bool isWatched() const;
  // How many wakes were posted.
  std::size_t wakeCount() const;

  void moveTo(Point location);
  void setModifiers(std::uint64_t modifiers);
  void setButtons(std::uint32_t buttons);
  void setFailure(std::optional<PointerError> failure);

  Point location() const;
  std::size_t queryCount() const;

 private:
  mutable std::mutex mutex_;
  PointerState state_;
  // Posts the watch when the state is no longer the one last answered, or
  // `always`.
  void wakeIfChanged(std::unique_lock<std::mutex>& lock, bool always = false);

  std::optional<PointerError> failure_;
  std::size_t queries_ = 0;
  Executor* wakes_ = nullptr;
  std::function<void()> watch_;
  std::optional<PointerState> answered_;  // what the last state() answered
  std::size_t wakeCount_ = 0;
};

}  // namespace platform::sim
