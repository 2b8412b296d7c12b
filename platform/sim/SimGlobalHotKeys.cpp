#include "platform/sim/SimGlobalHotKeys.h"

#include <algorithm>

#include "platform/KeyModifiers.h"

namespace platform::sim {

namespace {
// The function flag plays no part in a global combination.
HotKey normalized(const HotKey& key) {
  using namespace platform::modifiers;
  return {key.keyCode, key.modifiers & (shift | control | option | command)};
}
}  // namespace

void SimGlobalHotKeys::setPressHandler(PressHandler handler) {
  std::lock_guard running(handlerMutex_);
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::expected<HotKeyId, HotKeyError> SimGlobalHotKeys::registerHotKey(const HotKey& key) {
  const HotKey wanted = normalized(key);
  std::lock_guard lock(mutex_);
  if (!available_) return std::unexpected(HotKeyError::unavailable);
  const auto held = [&](const HotKey& k) { return k == wanted; };
  if (std::ranges::any_of(others_, held) ||
      std::ranges::any_of(ours_, [&](const auto& entry) { return held(entry.second); })) {
    return std::unexpected(HotKeyError::taken);
  }
  const HotKeyId id = nextId_++;
  ours_.emplace(id, wanted);
  return id;
}

void SimGlobalHotKeys::unregisterHotKey(HotKeyId id) {
  std::lock_guard lock(mutex_);
  ours_.erase(id);
}

void SimGlobalHotKeys::takeByOtherApplication(const HotKey& key) {
  std::lock_guard lock(mutex_);
  others_.push_back(normalized(key));
}

void SimGlobalHotKeys::releaseByOtherApplication(const HotKey& key) {
  std::lock_guard lock(mutex_);
  std::erase(others_, normalized(key));
}

void SimGlobalHotKeys::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

bool SimGlobalHotKeys::press(const HotKey& key) {
  const HotKey pressed = normalized(key);
  std::lock_guard running(handlerMutex_);
  PressHandler handler;
  HotKeyId id = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [ourId, ours] : ours_) {
      if (ours == pressed) id = ourId;
    }
    if (id == 0) return false;
    handler = handler_;
  }
  if (handler) handler(id);
  return true;
}

std::vector<HotKey> SimGlobalHotKeys::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<HotKey> keys;
  for (const auto& [id, key] : ours_) keys.push_back(key);
  return keys;
}

}  // namespace platform::sim
