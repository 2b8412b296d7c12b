#include "app/HotKeyCenter.h"

#include "platform/Log.h"

namespace {
const platform::Logger& hotKeyLog() {
  static const platform::Logger logger(HOVRA_BUNDLE_ID, "hotkey");
  return logger;
}
}  // namespace

HotKeyCenter::HotKeyCenter(platform::GlobalHotKeys& keys, platform::Executor& mainThread)
    : keys_(keys), self_(std::make_shared<HotKeyCenter*>(this)) {
  // The desktop reports presses on its own thread; the handler only hands
  // each one to the main thread and returns.
  std::weak_ptr<HotKeyCenter*> self = self_;
  keys_.setPressHandler([self, &mainThread](platform::HotKeyId) {
    mainThread.post([self] {
      if (auto alive = self.lock()) {
        HotKeyCenter& center = **alive;
        if (center.onPress) center.onPress();
      }
    });
  });
}

HotKeyCenter::~HotKeyCenter() {
  keys_.setPressHandler(nullptr);
  if (registered_) keys_.unregisterHotKey(*registered_);
}

bool HotKeyCenter::registerCombo(const std::optional<HotKeyCombo>& combo) {
  wanted_ = combo;
  if (registered_) {
    keys_.unregisterHotKey(*registered_);
    registered_.reset();
  }
  lastRefusal_.reset();
  if (!combo || isSuspended()) return true;
  const auto id = keys_.registerHotKey(combo->hotKey());
  if (!id) {
    lastRefusal_ = id.error();
    hotKeyLog().log("the shortcut " + combo->shownName() + " was refused: " +
                    std::string(platform::describe(id.error())));
    return false;
  }
  registered_ = *id;
  return true;
}

void HotKeyCenter::suspend() {
  if (suspensions_++ > 0) return;
  if (registered_) {
    keys_.unregisterHotKey(*registered_);
    registered_.reset();
  }
}

bool HotKeyCenter::resume() {
  if (suspensions_ == 0) return !wanted_ || registered_.has_value();
  if (--suspensions_ > 0) return true;
  return registerCombo(wanted_);
}
