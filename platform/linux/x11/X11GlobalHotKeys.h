#pragma once

#include <memory>
#include <string>

#include "platform/GlobalHotKeys.h"

namespace platform::linux_qt {

// Global hot keys through X11 key grabs on the root window of every screen.
// A combination is grabbed with and without Caps Lock and Num Lock, so those
// locks never stop it; a grab that another client already holds makes the
// registration fail with `taken`. A key held down is reported once, however
// long the server repeats it. Presses reach the handler on a thread of this
// object's own, which reads the connection.
class X11GlobalHotKeys final : public GlobalHotKeys {
 public:
  // How a key held down is told from new presses. The server's own report
  // (XKB) is used when it has one; `eventPairs` always reads the repeats the
  // way a server without it sends them: a release and at once a press.
  enum class RepeatDetection { server, eventPairs };

  // Connects to the named display (the empty name means $DISPLAY). Without a
  // connection every registration fails with `unavailable`.
  explicit X11GlobalHotKeys(const std::string& displayName = {},
                            RepeatDetection repeats = RepeatDetection::server);
  ~X11GlobalHotKeys() override;

  X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
  X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

  bool connected() const;

  void setPressHandler(PressHandler handler) override;
  std::expected<HotKeyId, HotKeyError> registerHotKey(const HotKey& key) override;
  void unregisterHotKey(HotKeyId id) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Global hot keys that this session cannot offer: every registration fails
// with `unavailable`.
class UnavailableGlobalHotKeys final : public GlobalHotKeys {
 public:
  void setPressHandler(PressHandler) override {}
  std::expected<HotKeyId, HotKeyError> registerHotKey(const HotKey&) override {
    return std::unexpected(HotKeyError::unavailable);
  }
  void unregisterHotKey(HotKeyId) override {}
};

// The global hot keys of the running desktop session. A Wayland session gets
// none: X11 grabs made there only see keys typed into X11 windows, so a
// registration would look accepted while the shortcut mostly never fires.
std::unique_ptr<GlobalHotKeys> makeSessionGlobalHotKeys();

}  // namespace platform::linux_qt
