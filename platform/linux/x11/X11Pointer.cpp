#include "platform/linux/x11/X11Pointer.h"

#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <optional>

#include "platform/linux/x11/RootPixels.h"
#include "platform/linux/WaylandSession.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Modifiers.h"

namespace platform::linux_qt {

struct X11Pointer::Impl {
  Layout layout;
  std::string displayName;

  std::optional<x11::Connection> display;
  xcb_connection_t* connection = nullptr;  // display's, while there is one
  xcb_window_t root = XCB_WINDOW_NONE;
  int rootHeight = 0;
  xcb_key_symbols_t* symbols = nullptr;
  X11Modifiers modifiers;
  bool everConnected = false;

  // What the last state() was told: root pixel and the mask of keys and
  // buttons; none before the first.
  struct Seen {
    int x = 0;
    int y = 0;
    std::uint16_t mask = 0;
    bool operator==(const Seen&) const = default;
  };
  std::optional<Seen> lastSeen;

  // The wake: raw input events (X Input 2) on the root window, selected only
  // while a watcher waits, so that a moving pointer costs nothing otherwise.
  enum class Xi2 { unknown, present, absent };
  Xi2 xi2 = Xi2::unknown;
  std::uint8_t xiOpcode = 0;
  bool selected = false;
  std::unique_ptr<QSocketNotifier> readable;  // the connection, while a watcher waits
  QObject context;                            // for wakes delivered on the next pass
  std::function<void()> woken;
  std::uint64_t watch = 0;  // counts watches, so a late delivery of an ended one does nothing

  ~Impl() { disconnect(); }

  void disconnect() {
    // The loss may be found while the notifier itself is telling of it: it
    // goes once control is back in the event loop.
    if (readable) {
      readable->setEnabled(false);
      readable.release()->deleteLater();
    }
    selected = false;
    xi2 = Xi2::unknown;
    if (symbols) xcb_key_symbols_free(symbols);
    symbols = nullptr;
    connection = nullptr;
    display.reset();
  }

  bool connect() {
    auto opened = x11::Connection::open(displayName);
    if (!opened) return false;
    display = std::move(*opened);
    connection = display->get();
    root = display->root();
    rootHeight = display->screen()->height_in_pixels;
    symbols = xcb_key_symbols_alloc(connection);
    modifiers = X11Modifiers::read(connection, symbols);
    everConnected = true;
    return true;
  }

  // The server tells every client when the keyboard mapping changes; such
  // news arrives in the same reads as the replies, so it is picked up from
  // what is already queued, without another question to the server.
  void followMappingChanges() {
    while (const x11::Event event{xcb_poll_for_queued_event(connection)}) {
      if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get());
        xcb_refresh_keyboard_mapping(symbols, notify);
        modifiers = X11Modifiers::read(connection, symbols);
      }
    }
  }

  PointerError failure() const {
    return everConnected ? PointerError::connectionLost : PointerError::noDisplay;
  }

  bool hasXi2() {
    if (xi2 != Xi2::unknown) return xi2 == Xi2::present;
    xi2 = Xi2::absent;
    if (!display->hasExtension(&xcb_input_id)) return false;
    // The server sends XI2 events only to a client that said which version it speaks.
    const auto reply =
        x11::own(xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    if (reply && reply->major_version >= 2) {
      xi2 = Xi2::present;
      xiOpcode = xcb_get_extension_data(connection, &xcb_input_id)->major_opcode;
    }
    return xi2 == Xi2::present;
  }

  void selectRawInput(bool on) {
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL, 1},
           on ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                              XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                              XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE}
              : 0u};
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    xcb_flush(connection);
    selected = on;
  }

  // Handles one event: a mapping change is followed; true for raw input.
  bool isInput(xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
      xcb_refresh_keyboard_mapping(symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
      modifiers = X11Modifiers::read(connection, symbols);
      return false;
    }
    return type == XCB_GE_GENERIC && reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == xiOpcode;
  }

  // Ends the watch: input is no longer selected or read.
  void endWatch() {
    ++watch;
    woken = nullptr;
    if (readable) readable->setEnabled(false);
    if (selected && connection && !xcb_connection_has_error(connection)) selectRawInput(false);
    selected = false;
  }

  void wake() {
    std::function<void()> action = std::move(woken);
    endWatch();
    if (action) action();
  }

  // Wakes on the next pass of the event loop, unless the watch ends first.
  void wakeSoon() {
    QMetaObject::invokeMethod(
        &context,
        [this, current = watch] {
          if (current == watch) wake();
        },
        Qt::QueuedConnection);
  }

  void onReadable() {
    bool input = false;
    while (const x11::Event event{xcb_poll_for_event(connection)}) input = isInput(event.get()) || input;
    // A dropped connection is news too: the next state() says so.
    if (input || xcb_connection_has_error(connection)) wake();
  }
};

X11Pointer::X11Pointer(Layout layout, std::string displayName) : impl_(std::make_unique<Impl>()) {
  impl_->layout = std::move(layout);
  impl_->displayName = std::move(displayName);
  impl_->connect();
}

X11Pointer::~X11Pointer() = default;

bool X11Pointer::connected() const { return impl_->display && !impl_->display->broken(); }

std::expected<PointerState, PointerError> X11Pointer::state() {
  Impl& d = *impl_;
  if (d.display && d.display->broken()) d.disconnect();
  if (!d.display && !d.connect()) return std::unexpected(d.failure());

  const auto reply = x11::own(xcb_query_pointer_reply(d.connection, xcb_query_pointer(d.connection, d.root), nullptr));
  if (!reply) {
    d.disconnect();
    return std::unexpected(PointerError::connectionLost);
  }
  const std::uint16_t mask = reply->mask;
  const int x = reply->root_x;
  const int y = reply->root_y;
  d.followMappingChanges();
  d.lastSeen = Impl::Seen{x, y, mask};

  PointerState state;
  state.location = toGlobal(x, y, d.layout ? d.layout() : std::vector<Display>{}, d.rootHeight);
  state.modifiers = d.modifiers.flagsFor(mask);
  if (mask & XCB_BUTTON_MASK_1) state.buttons |= mouseButtons::primary;
  if (mask & XCB_BUTTON_MASK_2) state.buttons |= mouseButtons::middle;
  if (mask & XCB_BUTTON_MASK_3) state.buttons |= mouseButtons::secondary;
  return state;
}

bool X11Pointer::wakeOnChange(std::function<void()> woken) {
  Impl& d = *impl_;
  d.endWatch();
  if (!connected() || !d.hasXi2()) return false;
  if (!d.readable) {
    d.readable = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d.connection), QSocketNotifier::Read);
    QObject::connect(d.readable.get(), &QSocketNotifier::activated, &d.context, [&d] { d.onReadable(); });
  }
  d.woken = std::move(woken);
  d.selectRawInput(true);
  // A change made after the last state() but before the selection took hold
  // sends no event: ask once more, now that the selection is in force (the
  // server answers requests in order), and compare.
  const auto reply = x11::own(xcb_query_pointer_reply(d.connection, xcb_query_pointer(d.connection, d.root), nullptr));
  bool changed = !reply || !d.lastSeen || *d.lastSeen != Impl::Seen{reply->root_x, reply->root_y, reply->mask};
  // Events read along with the reply wait in the queue, where the socket no
  // longer shows them.
  while (const x11::Event event{xcb_poll_for_queued_event(d.connection)}) changed = d.isInput(event.get()) || changed;
  if (changed) {
    d.wakeSoon();
  } else {
    d.readable->setEnabled(true);
  }
  return true;
}

void X11Pointer::stopWaking() { impl_->endWatch(); }

Point X11Pointer::toGlobal(int rootX, int rootY, std::vector<Display> displays, int rootHeight) {
  if (displays.empty()) return {static_cast<double>(rootX), static_cast<double>(rootHeight - rootY)};
  // Global points count up from the main display's bottom edge.
  const Display& main = displays.front();
  const double mainHeight = main.height / (main.scale > 0 ? main.scale : 1);
  // Taken, not copied: this runs at every tick.
  const Point topLeft =
      RootPixels(std::move(displays)).toPoint({static_cast<double>(rootX), static_cast<double>(rootY)});
  return {topLeft.x, mainHeight - topLeft.y};
}

std::unique_ptr<Pointer> makeSessionPointer(X11Pointer::Layout layout) {
  if (isWaylandSession()) return std::make_unique<UnavailablePointer>(PointerError::waylandSession);
  auto x11 = std::make_unique<X11Pointer>(std::move(layout));
  if (!x11->connected()) return std::make_unique<UnavailablePointer>(PointerError::noDisplay);
  return x11;
}

}  // namespace platform::linux_qt
