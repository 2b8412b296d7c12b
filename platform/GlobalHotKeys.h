#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

namespace platform {

// One key combination that should reach us from anywhere on the desktop:
// a virtual key code and modifier flags (platform/KeyModifiers.h). The
// function flag has no meaning for a global combination and is ignored.
struct HotKey {
  std::uint32_t keyCode = 0;
  std::uint64_t modifiers = 0;

  friend bool operator==(const HotKey&, const HotKey&) = default;
};

enum class HotKeyError {
  taken,        // another application holds the combination
  unknownKey,   // the key code names no key on this keyboard
  unavailable,  // this session offers no global hot keys at all
};

std::string_view describe(HotKeyError error);

// Identifies one registration; 0 is never a valid id.
using HotKeyId = std::uint64_t;

// The desktop's global hot keys.
class GlobalHotKeys {
 public:
  // Called once for each press of a registered combination (a key held down
  // and repeating counts as one press), on a thread of the backend's choosing.
  // It must return quickly and must not call back into the backend.
  using PressHandler = std::function<void(HotKeyId)>;

  virtual ~GlobalHotKeys() = default;

  // Replaces the press handler (an empty one drops presses). Once this
  // returns, the previous handler is not running and is never called again.
  virtual void setPressHandler(PressHandler handler) = 0;

  // Asks the desktop for the combination. Fails without side effects.
  virtual std::expected<HotKeyId, HotKeyError> registerHotKey(const HotKey& key) = 0;

  // Gives the combination back, free for others once this returns; an
  // unknown or already released id does nothing.
  virtual void unregisterHotKey(HotKeyId id) = 0;
};

}  // namespace platform
