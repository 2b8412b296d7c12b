#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/HotKeyCombo.h"
#include "platform/Executor.h"
#include "platform/GlobalHotKeys.h"

// Keeps at most one global shortcut registered with the desktop and reports
// each press of it on the main thread. Main thread only.
class HotKeyCenter {
 public:
  // `keys` and `mainThread` must outlive the centre.
  HotKeyCenter(platform::GlobalHotKeys& keys, platform::Executor& mainThread);
  ~HotKeyCenter();
  HotKeyCenter(const HotKeyCenter&) = delete;
  HotKeyCenter& operator=(const HotKeyCenter&) = delete;

  // Runs on the main thread for each press of the registered shortcut, after
  // the desktop's report of it has been handled. Nothing happens while empty.
  std::function<void()> onPress;

  // Gives back the registered shortcut, if any, then registers `combo`.
  // True when the shortcut is in force or none was asked for; false when the
  // desktop refused it, and then no shortcut is registered. While suspended
  // the combination is only remembered, and the answer is true.
  // (Named so because `register` is a reserved word.)
  bool registerCombo(const std::optional<HotKeyCombo>& combo);

  // A shortcut recorder must hear the current shortcut as an ordinary key
  // press, so while it listens the combination goes back to the desktop.
  // suspend() gives it back; resume() asks for the one wanted then (the
  // last registerCombo's) and answers as registerCombo does. Suspensions
  // nest: only the last resume asks again; an unmatched resume changes
  // nothing and answers whether the wanted shortcut is in force.
  void suspend();
  bool resume();
  bool isSuspended() const { return suspensions_ > 0; }

  bool hasRegisteredShortcut() const { return registered_.has_value(); }
  // Why the last registration failed, while it is the last one.
  std::optional<platform::HotKeyError> lastRefusal() const { return lastRefusal_; }

 private:
  platform::GlobalHotKeys& keys_;
  std::optional<platform::HotKeyId> registered_;
  std::optional<platform::HotKeyError> lastRefusal_;
  std::optional<HotKeyCombo> wanted_;
  int suspensions_ = 0;
  // Presses queued for the main thread run only while this is alive.
  std::shared_ptr<HotKeyCenter*> self_;
};
