#include "platform/sim/SimPointer.h"

namespace platform::sim {

std::expected<PointerState, PointerError> SimPointer::state() {
  std::lock_guard lock(mutex_);
  ++queries_;
  if (failure_) return std::unexpected(*failure_);
  answered_ = state_;
  return state_;
}

bool SimPointer::wakeOnChange(std::function<void()> woken) {
  std::unique_lock lock(mutex_);
  if (!wakes_) return false;
  watch_ = std::move(woken);
  wakeIfChanged(lock);
  return true;
}

void SimPointer::stopWaking() {
  std::lock_guard lock(mutex_);
  watch_ = nullptr;
}

void SimPointer::deliverWakesOn(Executor& deliverTo) {
  std::lock_guard lock(mutex_);
  wakes_ = &deliverTo;
}

bool SimPointer::isWatched() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(watch_);
}

std::size_t SimPointer::wakeCount() const {
  std::lock_guard lock(mutex_);
  return wakeCount_;
}

void SimPointer::wakeIfChanged(std::unique_lock<std::mutex>& lock, bool always) {
  if (!watch_ || (!always && answered_ == state_)) return;
  std::function<void()> woken = std::move(watch_);
  watch_ = nullptr;
  ++wakeCount_;
  Executor* deliverTo = wakes_;
  lock.unlock();
  deliverTo->post(std::move(woken));
}

void SimPointer::moveTo(Point location) {
  std::unique_lock lock(mutex_);
  state_.location = location;
  wakeIfChanged(lock);
}

void SimPointer::setModifiers(std::uint64_t modifiers) {
  std::unique_lock lock(mutex_);
  state_.modifiers = modifiers;
  wakeIfChanged(lock);
}

void SimPointer::setButtons(std::uint32_t buttons) {
  std::unique_lock lock(mutex_);
  state_.buttons = buttons;
  wakeIfChanged(lock);
}

void SimPointer::setFailure(std::optional<PointerError> failure) {
  std::unique_lock lock(mutex_);
  const bool changed = failure_ != failure;
  failure_ = failure;
  // A desktop that drops its connection or gets it back is news to a watcher.
  wakeIfChanged(lock, changed);
}

Point SimPointer::location() const {
  std::lock_guard lock(mutex_);
  return state_.location;
}

std::size_t SimPointer::queryCount() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace platform::sim
