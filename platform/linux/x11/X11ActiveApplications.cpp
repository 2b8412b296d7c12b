#include "platform/linux/x11/X11ActiveApplications.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/linux/ProcApplicationIdentity.h"

namespace platform::linux_qt {
namespace {

const Logger& log() {
  static const Logger logger("com.tavrinlabs.hovra", "hover");
  return logger;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The first 32-bit value of a property, if it has one of the given type.
std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr);
  std::optional<std::uint32_t> value;
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, xcb_get_property_value(reply), sizeof v);
    value = v;
  }
  std::free(reply);
  return value;
}

}  // namespace

struct X11ActiveApplications::Impl {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t activeWindowAtom = XCB_ATOM_NONE;
  xcb_atom_t pidAtom = XCB_ATOM_NONE;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QObject> context;  // for queued calls; goes before the connection
  ActivationHandler handler;
  // The process last found active, so that a change of window inside one
  // application brings no news.
  std::optional<ProcessID> lastActive;
  bool lostLogged = false;

  ~Impl() {
    context.reset();
    notifier.reset();
    if (connection) xcb_disconnect(connection);
  }

  bool usable() const { return connection && !xcb_connection_has_error(connection); }

  std::optional<RunningApplication> active() {
    if (!usable()) return std::nullopt;
    const auto window = cardinal(connection, root, activeWindowAtom, XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    const auto pid = cardinal(connection, *window, pidAtom, XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0) return std::nullopt;
    const auto processID = static_cast<ProcessID>(*pid);
    return RunningApplication{processID, applicationIDOf(processID)};
  }

  // Reads every notice the server sent, also those that came in with the
  // replies to our own questions, which the socket no longer signals.
  void drain() {
    if (!connection) return;
    for (;;) {
      bool any = false;
      bool activeChanged = false;
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        any = true;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
          const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
          if (notify->window == root && notify->atom == activeWindowAtom) activeChanged = true;
        }
        std::free(event);
      }
      if (xcb_connection_has_error(connection)) {
        if (notifier) notifier->setEnabled(false);
        if (!lostLogged) {
          log().error("the connection to the X server was lost; changes of the active application are not followed");
        }
        lostLogged = true;
        return;
      }
      if (!any) return;
      if (activeChanged) report(active());
    }
  }

  void report(const std::optional<RunningApplication>& now) {
    const std::optional<ProcessID> pid = now ? std::optional(now->processID) : std::nullopt;
    if (pid == lastActive) return;
    lastActive = pid;
    if (now && handler) handler(*now);
  }
};

X11ActiveApplications::X11ActiveApplications(const std::string& displayName)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return;
  }
  d.connection = c;
  d.root = it.data->root;
  d.activeWindowAtom = internAtom(c, "_NET_ACTIVE_WINDOW");
  d.pidAtom = internAtom(c, "_NET_WM_PID");
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, d.root, XCB_CW_EVENT_MASK, &events);
  xcb_flush(c);
  if (const auto now = d.active()) d.lastActive = now->processID;

  d.context = std::make_unique<QObject>();
  d.notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  QObject::connect(d.notifier.get(), &QSocketNotifier::activated, d.context.get(), [&d] { d.drain(); });
}

X11ActiveApplications::~X11ActiveApplications() = default;

bool X11ActiveApplications::connected() const { return impl_->usable(); }

std::optional<RunningApplication> X11ActiveApplications::frontmost() {
  Impl& d = *impl_;
  auto now = d.active();
  if (d.context) QMetaObject::invokeMethod(d.context.get(), [&d] { d.drain(); }, Qt::QueuedConnection);
  return now;
}

void X11ActiveApplications::setActivationHandler(ActivationHandler handler) {
  impl_->handler = std::move(handler);
}

std::string X11ActiveApplications::applicationIDOf(ProcessID processID) {
  // The program's file name stands in for an application identifier.
  const auto executable = procExecutable(processID);
  if (!executable) return {};
  return executable->filename().string();
}

}  // namespace platform::linux_qt
