/*
 * Tracks whether a compositing manager runs by watching who owns the screen's _NET_WM_CM_S
 * selection. The constructor borrows Qt's connection, subscribes a small window to changes of
 * owner and then reads the current state. From then on the native event filter updates that state
 * and emits changed() when it flips. A null connection_ means the watch was not set up, and the
 * destructor then has nothing to undo.
 */
#include "platform/linux/x11/X11CompositorWatch.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xfixes.h>

#include <cstdlib>

#include "platform/linux/x11/X11Connection.h"

namespace platform::linux_qt {

using x11::own;

// Takes the number after the dot that follows the last colon: "host:0.1" gives 1, while ":1" names
// no screen and gives 0. Dots in a host name come before the colon and are skipped. The limit of
// four digits keeps the value within an int.
int X11CompositorWatch::screenOfDisplayName(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  if (colon == std::string::npos) return 0;
  const std::size_t dot = name.find('.', colon);
  if (dot == std::string::npos) return 0;
  const std::string digits = name.substr(dot + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4) return 0;
  return std::atoi(digits.c_str());
}

X11CompositorWatch::X11CompositorWatch(QObject* parent) : QObject(parent) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  connection_ = x11->connection();

  if (!x11::hasExtension(connection_, &xcb_xfixes_id)) {
    connection_ = nullptr;
    return;
  }
  firstEvent_ = xcb_get_extension_data(connection_, &xcb_xfixes_id)->first_event;
  // XFixes expects a client to announce its version before other requests; the reply itself is not
  // needed.
  own(xcb_xfixes_query_version_reply(
      connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));

  const char* display = std::getenv("DISPLAY");
  const int screenNumber = screenOfDisplayName(display ? display : "");
  // Qt's connection was opened on that screen, so the server has it.
  const xcb_screen_t* screen = x11::screenNumbered(connection_, screenNumber);
  // The selection is named per screen, so screen 1 has _NET_WM_CM_S1.
  selection_ = x11::internAtom(connection_, "_NET_WM_CM_S" + std::to_string(screenNumber));
  if (screen == nullptr || selection_ == XCB_ATOM_NONE) {
    connection_ = nullptr;
    return;
  }

  // A window of our own hears of the selection, apart from whatever Qt
  // itself listens to.
  listener_ = xcb_generate_id(connection_);
  // An input-only window draws nothing, and this one is never mapped; it just receives the events.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, listener_, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_xfixes_select_selection_input(connection_, listener_, selection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_flush(connection_);
  qGuiApp->installNativeEventFilter(this);
  // Read after subscribing, so a later change of owner arrives as an event.
  active_ = ownerExists();
}

X11CompositorWatch::~X11CompositorWatch() {
  if (connection_ == nullptr) return;
  if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
  xcb_destroy_window(connection_, listener_);
  xcb_flush(connection_);
}

// Waits for the server's answer; a failed reply counts as no owner.
bool X11CompositorWatch::ownerExists() const {
  auto reply = own(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
  return reply && reply->owner != XCB_WINDOW_NONE;
}

bool X11CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // Extension events are numbered from a base the server assigns, hence the sum.
  if ((event->response_type & 0x7f) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
  const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notify->window != listener_ || notify->selection != selection_) return false;
  // The other two subtypes report that the owner's window or client went away, so they mean no
  // compositor.
  const bool active = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                      notify->owner != XCB_WINDOW_NONE;
  // One compositor taking over directly from another leaves the state true and emits nothing.
  if (active != active_) {
    active_ = active;
    emit changed(active_);
  }
  // Qt may listen to the same selection on windows of its own.
  return false;
}

}  // namespace platform::linux_qt
