#include "platform/linux/x11/X11GlobalHotKeys.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "platform/Log.h"
#include "platform/linux/x11/KeyTable.h"
#include "platform/linux/WaylandSession.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Modifiers.h"

namespace platform::linux_qt {

namespace {

const Logger& hotKeyLog() {
  static const Logger logger("com.tavrinlabs.hovra", "hotkey");
  return logger;
}

// Asks the server to report a held key as repeated presses without the
// releases in between, so that a repeat can be told from a new press.
bool enableDetectableRepeat(xcb_connection_t* connection) {
  if (!x11::hasExtension(connection, &xcb_xkb_id)) return false;
  const x11::Reply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
      connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
      nullptr));
  if (!use || !use->supported) return false;
  constexpr std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  const x11::Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
      connection,
      xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
      nullptr));
  return flags && (flags->value & flag);
}

}  // namespace

struct X11GlobalHotKeys::Impl {
  struct Grab {
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t mask = 0;
  };

  std::optional<x11::Connection> display;
  xcb_connection_t* connection = nullptr;  // display's, while there is one
  std::vector<xcb_window_t> roots;
  xcb_window_t wakeWindow = 0;
  bool detectableRepeat = false;

  std::mutex mutex;  // guards everything below up to the handler
  xcb_key_symbols_t* symbols = nullptr;
  X11Modifiers modifiers;
  std::map<HotKeyId, Grab> grabs;
  std::set<xcb_keycode_t> held;  // grabbed keys down now
  // Without the server's repeat report: when each held key was last released
  // (a press right after it is the key repeating).
  std::map<xcb_keycode_t, xcb_timestamp_t> releasedAt;
  HotKeyId nextId = 1;

  std::mutex handlerMutex;  // held while the handler runs
  PressHandler handler;

  std::atomic<bool> stopping{false};
  std::thread reader;

  // Every state a grab must cover so that Caps Lock and Num Lock, on or off,
  // never hide the combination.
  std::array<std::uint16_t, 4> lockVariants() const {
    const std::uint16_t caps = XCB_MOD_MASK_LOCK;
    const std::uint16_t num = modifiers.numLock;
    return {0, caps, num, static_cast<std::uint16_t>(caps | num)};
  }

  void ungrab(const Grab& grab) {
    for (xcb_window_t root : roots) {
      for (xcb_keycode_t keycode : grab.keycodes) {
        for (std::uint16_t locks : lockVariants()) {
          xcb_ungrab_key(connection, keycode, root, grab.mask | locks);
        }
      }
    }
    // A round trip, so that the combination is free for others on return.
    display->sync();
  }

  std::vector<xcb_keycode_t> keycodesFor(xcb_keysym_t keysym) {
    std::vector<xcb_keycode_t> result;
    const x11::Reply<xcb_keycode_t> list(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t* k = list.get(); k && *k != XCB_NO_SYMBOL; ++k) {
      if (std::ranges::find(result, *k) == result.end()) result.push_back(*k);
    }
    return result;
  }

  void run() {
    while (true) {
      const x11::Event event(xcb_wait_for_event(connection));
      if (!event) {
        if (!stopping) hotKeyLog().error("the connection to the X server was lost");
        return;
      }
      switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE:
          if (stopping) return;
          break;
        case XCB_KEY_PRESS:
          onPress(*reinterpret_cast<xcb_key_press_event_t*>(event.get()));
          break;
        case XCB_KEY_RELEASE:
          onRelease(*reinterpret_cast<xcb_key_release_event_t*>(event.get()));
          break;
        case XCB_MAPPING_NOTIFY: {
          auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get());
          std::lock_guard lock(mutex);
          xcb_refresh_keyboard_mapping(symbols, notify);
          modifiers = X11Modifiers::read(connection, symbols);
          break;
        }
        default:
          break;  // errors of unchecked requests, other events
      }
    }
  }

  // Whether a press of a key that is down is the key repeating. With the
  // server's report every such press is; otherwise the server repeats by a
  // release and a press at once, and only a press well after its release is
  // the user's (nobody lifts and presses one key again that fast).
  bool isRepeat(const xcb_key_press_event_t& press) const {
    if (!held.contains(press.detail)) return false;
    if (detectableRepeat) return true;
    auto released = releasedAt.find(press.detail);
    if (released == releasedAt.end()) return true;
    constexpr std::uint32_t kRepeatGapMs = 20;
    return press.time - released->second <= kRepeatGapMs;  // wraps with the clock
  }

  void onPress(const xcb_key_press_event_t& press) {
    HotKeyId id = 0;
    {
      std::lock_guard lock(mutex);
      const std::uint16_t state = press.state & modifiers.heldKeysMask();
      for (const auto& [grabId, grab] : grabs) {
        if (grab.mask == state && std::ranges::find(grab.keycodes, press.detail) != grab.keycodes.end()) {
          id = grabId;
        }
      }
      if (id == 0) return;
      const bool repeat = isRepeat(press);
      held.insert(press.detail);
      releasedAt.erase(press.detail);
      if (repeat) return;
    }
    std::lock_guard running(handlerMutex);
    if (handler) handler(id);
  }

  void onRelease(const xcb_key_release_event_t& release) {
    std::lock_guard lock(mutex);
    if (!held.contains(release.detail)) return;
    if (detectableRepeat) {
      held.erase(release.detail);
    } else {
      releasedAt[release.detail] = release.time;
    }
  }
};

X11GlobalHotKeys::X11GlobalHotKeys(const std::string& displayName, RepeatDetection repeats)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  auto opened = x11::Connection::open(displayName);
  if (!opened) {
    hotKeyLog().log("no X display (" + opened.error() + "); global shortcuts are unavailable");
    return;
  }
  d.display = std::move(*opened);
  xcb_connection_t* connection = d.display->get();
  d.connection = connection;
  d.roots = d.display->roots();
  d.symbols = xcb_key_symbols_alloc(connection);
  d.modifiers = X11Modifiers::read(connection, d.symbols);
  d.detectableRepeat = repeats == RepeatDetection::server && enableDetectableRepeat(connection);

  // A window of our own that the destructor sends a message to, so that the
  // reading thread wakes up and ends.
  d.wakeWindow = xcb_generate_id(connection);
  xcb_create_window(connection, 0, d.wakeWindow, d.roots.front(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(connection);
  d.reader = std::thread([&d] { d.run(); });
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
  Impl& d = *impl_;
  if (!d.connection) return;
  d.stopping = true;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = d.wakeWindow;
  message.type = XCB_ATOM_NONE;
  xcb_send_event(d.connection, 0, d.wakeWindow, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(d.connection);
  d.reader.join();
  // The server drops our grabs with the connection.
  xcb_key_symbols_free(d.symbols);
}

bool X11GlobalHotKeys::connected() const { return impl_->display && !impl_->display->broken(); }

void X11GlobalHotKeys::setPressHandler(PressHandler handler) {
  std::lock_guard running(impl_->handlerMutex);
  impl_->handler = std::move(handler);
}

std::expected<HotKeyId, HotKeyError> X11GlobalHotKeys::registerHotKey(const HotKey& key) {
  Impl& d = *impl_;
  if (!connected()) return std::unexpected(HotKeyError::unavailable);
  const std::optional<std::uint32_t> keysym = keysymForVirtualKey(key.keyCode);
  if (!keysym) return std::unexpected(HotKeyError::unknownKey);

  std::lock_guard lock(d.mutex);
  Impl::Grab grab{d.keycodesFor(*keysym), d.modifiers.maskFor(key.modifiers)};
  if (grab.keycodes.empty()) return std::unexpected(HotKeyError::unknownKey);
  for (const auto& [id, other] : d.grabs) {
    const bool sameKey = std::ranges::any_of(grab.keycodes, [&](xcb_keycode_t k) {
      return std::ranges::find(other.keycodes, k) != other.keycodes.end();
    });
    if (sameKey && other.mask == grab.mask) return std::unexpected(HotKeyError::taken);
  }

  std::vector<xcb_void_cookie_t> cookies;
  for (xcb_window_t root : d.roots) {
    for (xcb_keycode_t keycode : grab.keycodes) {
      for (std::uint16_t locks : d.lockVariants()) {
        cookies.push_back(xcb_grab_key_checked(d.connection, 1, root, grab.mask | locks, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      }
    }
  }
  bool refused = false;
  for (xcb_void_cookie_t cookie : cookies) {
    if (const x11::Error error{xcb_request_check(d.connection, cookie)}) {
      refused = true;
    }
  }
  if (!connected()) return std::unexpected(HotKeyError::unavailable);
  if (refused) {
    // Ungrabbing touches only grabs of ours, so the other client keeps its own.
    d.ungrab(grab);
    return std::unexpected(HotKeyError::taken);
  }
  const HotKeyId id = d.nextId++;
  d.grabs.emplace(id, std::move(grab));
  return id;
}

void X11GlobalHotKeys::unregisterHotKey(HotKeyId id) {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  auto it = d.grabs.find(id);
  if (it == d.grabs.end()) return;
  if (connected()) d.ungrab(it->second);
  for (xcb_keycode_t keycode : it->second.keycodes) {
    d.held.erase(keycode);
    d.releasedAt.erase(keycode);
  }
  d.grabs.erase(it);
}

std::unique_ptr<GlobalHotKeys> makeSessionGlobalHotKeys() {
  if (isWaylandSession()) {
    hotKeyLog().log("Wayland session; global shortcuts are unavailable");
    return std::make_unique<UnavailableGlobalHotKeys>();
  }
  auto x11 = std::make_unique<X11GlobalHotKeys>();
  if (!x11->connected()) return std::make_unique<UnavailableGlobalHotKeys>();
  return x11;
}

}  // namespace platform::linux_qt
