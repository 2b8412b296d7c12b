#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/GlobalHotKeys.h"

namespace platform::sim {

// The desktop's global hot keys, in memory. Other applications can hold
// combinations; a test presses keys, and the press handler runs at once on
// the test's thread (standing in for the backend's own thread).
class SimGlobalHotKeys final : public GlobalHotKeys {
 public:
  void setPressHandler(PressHandler handler) override;
  std::expected<HotKeyId, HotKeyError> registerHotKey(const HotKey& key) override;
  void unregisterHotKey(HotKeyId id) override;

  // Another application takes or gives back a combination.
  void takeByOtherApplication(const HotKey& key);
  void releaseByOtherApplication(const HotKey& key);

  // A session without global hot keys refuses every registration. On at start.
  void setAvailable(bool available);

  // The user presses a combination. Returns whether a registration of ours
  // received it (and so the handler, if any, ran).
  bool press(const HotKey& key);

  // Our registrations, in the order they were made.
  std::vector<HotKey> registered() const;

 private:
  mutable std::mutex mutex_;
  std::mutex handlerMutex_;  // held while the handler runs
  PressHandler handler_;
  std::map<HotKeyId, HotKey> ours_;
  std::vector<HotKey> others_;
  HotKeyId nextId_ = 1;
  bool available_ = true;
};

}  // namespace platform::sim
