/*
 * Follows the active window through a connection of its own and tells a handler when the process
 * behind it changes. A socket notifier starts drain(), which empties the event queue, asks for the
 * active application again and hands it to report(), which compares it with the last known
 * process. Asking waits for replies, and waiting can pull further notices into the queue without
 * the socket signalling them. That is why drain() repeats until a pass finds nothing, and why
 * frontmost() queues a drain after its own questions.
 */
#include "platform/linux/x11/X11ActiveApplications.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstring>

#include "platform/Log.h"
#include "platform/linux/ProcApplicationIdentity.h"
#include "platform/linux/x11/X11Connection.h"

namespace platform::linux_qt {
namespace {

const Logger& log() {
  static const Logger logger("com.tavrinlabs.hovra", "hover");
  return logger;
}

// The first 32-bit value of a property, if it has one of the given type.
std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type) {
  const auto reply = x11::own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr));
  // A property of another type comes back without data, so the length test rejects it along with a
  // missing or empty one.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
  return value;
}

}  // namespace

struct X11ActiveApplications::Impl {
  std::optional<x11::Connection> display;
  xcb_connection_t* connection = nullptr;  // display's, while there is one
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
    // Destroying the context first drops queued drains, which hold a reference to this object.
    context.reset();
    notifier.reset();
  }

  bool usable() const { return display && !display->broken(); }

  std::optional<RunningApplication> active() {
    if (!usable()) return std::nullopt;
    const auto window = cardinal(connection, root, activeWindowAtom, XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    const auto pid = cardinal(connection, *window, pidAtom, XCB_ATOM_CARDINAL);
    // A window that announces no process id, or 0, counts as no active application.
    if (!pid || *pid == 0) return std::nullopt;
    const auto processID = static_cast<ProcessID>(*pid);
    // The identifier is an empty string when the executable cannot be found; the process is still
    // reported.
    return RunningApplication{processID, applicationIDOf(processID)};
  }

  // Reads every notice the server sent, also those that came in with the
  // replies to our own questions, which the socket no longer signals.
  void drain() {
    if (!connection) return;
    for (;;) {
      bool any = false;
      bool activeChanged = false;
      while (const x11::Event event{xcb_poll_for_event(connection)}) {
        any = true;
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
          const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
          if (notify->window == root && notify->atom == activeWindowAtom) activeChanged = true;
        }
      }
      if (xcb_connection_has_error(connection)) {
        // A broken socket could keep signalling, so the notifier is switched off.
        if (notifier) notifier->setEnabled(false);
        if (!lostLogged) {
          log().error("the connection to the X server was lost; changes of the active application are not followed");
        }
        lostLogged = true;
        return;
      }
      if (!any) return;
      // Several changes read in one pass lead to a single question, about the state as it is now.
      if (activeChanged) report(active());
    }
  }

  // With 120 stored, another 120 is ignored, while 340 is stored and passed on. No active
  // application is stored too but not passed on, so a return to 340 afterwards is news again.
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
  auto opened = x11::Connection::open(displayName);
  // Leaves display empty, so usable() is false and later questions give no application.
  if (!opened) return;
  d.display = std::move(*opened);
  xcb_connection_t* c = d.display->get();
  d.connection = c;
  d.root = d.display->root();
  const std::vector<xcb_atom_t> atoms = d.display->atoms({"_NET_ACTIVE_WINDOW", "_NET_WM_PID"});
  d.activeWindowAtom = atoms[0];
  d.pidAtom = atoms[1];
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Notices are requested before the first reading, so a change after that reading still produces
  // one.
  xcb_change_window_attributes(c, d.root, XCB_CW_EVENT_MASK, &events);
  xcb_flush(c);
  // The application active at the start is only remembered, so it is not reported as a change.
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
  // Queued rather than called directly, so the handler does not run inside the caller's
  // frontmost().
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
