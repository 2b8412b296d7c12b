/*
 * Answers accessibility questions about any window on an X display by joining three kinds of
 * element: our own Qt ones, other applications' over AT-SPI, and bare ones that hold only what the
 * window system told. A look-up at a point finds the X window first, then asks Qt or AT-SPI about
 * its process, and falls back to a bare element. Later reads pass through route(), which picks the
 * source by the element's kind and keeps AT-SPI on the worker thread. Window listing, hiding and
 * activation talk to the X server directly and share one connection under xMutex_.
 */
#include "platform/linux/atspi/LinuxAccessibility.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/linux/ProcApplicationIdentity.h"
#include "platform/linux/qt/QtAccessibleElements.h"
#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/linux/x11/X11Windows.h"

namespace platform::linux_qt {
namespace {

// An element that stands for a window or an application without asking it
// anything: what the window system knows of it, and nothing more.
struct BareElement final : public AccessibilityElement {
  BareElement(ProcessID process, Role role, std::optional<Rect> frame) : process(process), role(role), frame(frame) {}
  ProcessID process;
  Role role;
  std::optional<Rect> frame;  // top-left points
};

// Frames of window managers nest the application's window one or two levels down.
constexpr int frameDepth = 3;

// Asks for zero bytes of any type, so no value is transferred. The server answers an absent
// property with type None, which tells it from one that exists but is empty.
bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
  auto reply = x11::own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                                               nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

// The application's window inside a frame: the one that carries the window
// manager's WM_STATE.
xcb_window_t clientOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState, int depth) {
  // Tests the window itself before its children, so a window without a frame is its own client. A
  // depth of 3 covers the window and three generations below it; the search goes depth first and
  // stops at the first match.
  if (hasProperty(c, window, wmState)) return window;
  if (depth == 0) return XCB_WINDOW_NONE;
  for (const xcb_window_t child : x11::childrenOf(c, window)) {
    if (const xcb_window_t client = clientOf(c, child, wmState, depth - 1); client != XCB_WINDOW_NONE) return client;
  }
  return XCB_WINDOW_NONE;
}

// The process of the X client that made a window, from the X resource
// extension, for applications that do not announce their process id.
std::optional<ProcessID> creatorOf(xcb_connection_t* c, xcb_window_t window) {
  // The extension takes any resource id as the name of the client that owns it, so the window's id
  // is enough to ask about its maker.
  const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto reply = x11::own(xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
  if (!reply) return std::nullopt;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
    // The length counts 32-bit units, so one unit is a whole process id. An entry without a value
    // is passed over instead of being read.
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) >= 1) {
      return static_cast<ProcessID>(*xcb_res_client_id_value_value(it.data));
    }
  }
  return std::nullopt;
}

// The process of an application's window: the one it announces, else the
// one of the X client that made it.
std::optional<ProcessID> processOfWindow(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom) {
  // The announced id costs one property read and is tried first; the X resource extension is asked
  // only when there is none.
  if (const auto announced = x11::announcedProcess(c, window, pidAtom)) return announced;
  return creatorOf(c, window);
}

// ICCCM's WM_STATE of a window: 1 normal, 3 iconic; none when unmanaged.
std::optional<std::uint32_t> wmStateOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState) {
  auto reply = x11::own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 1), nullptr));
  // A property of another type comes back with an empty value, so the length test covers that case
  // as well as a missing or short one. Four bytes are the state, the first field of WM_STATE.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
  // Only the presence of the property on the root window counts here; the window it names is not
  // looked up. hide() and activate() choose between asking the window manager and acting
  // themselves by this answer.
  return hasProperty(c, root, x11::internAtom(c, "_NET_SUPPORTING_WM_CHECK"));
}

// A client message to the root window, as window managers expect requests.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::array<std::uint32_t, 5> data) {
  // Zeroed first because the server copies the event as it stands, including the fields not set
  // below.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::copy(data.begin(), data.end(), event.data.data32);
  // A window manager selects substructure redirection on the root window, so this mask delivers
  // the message to it, although `window` names the window the request is about.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

bool waylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // A variable that is set but empty counts as unset, hence the test of the first character.
  // Either sign alone is enough.
  return (wayland && *wayland) || (session && std::string_view(session) == "wayland");
}

}  // namespace

// atspi_ keeps references to worker_ and clock_, and its layout callback captures `this`, so the
// object must stay at one address for its whole life.
LinuxAccessibility::LinuxAccessibility(Layout layout, std::string displayName, ProcessID ownProcess)
    : layout_(std::move(layout)),
      ownProcess_(ownProcess),
      atspi_(worker_, [this] { return rootPixels(); }, clock_),
      display_(std::make_unique<x11::ReopeningConnection>(std::move(displayName))) {}

LinuxAccessibility::~LinuxAccessibility() {
  // No job may run on while what it reads goes.
  worker_.stop();
}

// None means that the X display can't be reached, while an empty list means that no window
// matched. Callers depend on the difference: elementAtPoint() reports notConnected for the first
// and noValue for the second.
std::optional<std::vector<LinuxAccessibility::XWindow>> LinuxAccessibility::windowsFrontToBack(
    std::optional<Point> pixel, std::optional<WindowNumber> leftOut) {
  // The same lock covers the connection and the unmapped_ map in hide(), unhide() and activate().
  // The helpers that take `c` rely on their caller to hold it.
  std::lock_guard lock(xMutex_);
  xcb_connection_t* c = display_->get();
  if (!c) return std::nullopt;
  // The application's window and its process, for a window that does not
  // announce its process: found inside a frame, asked of the X server.
  const auto described = [&](const x11::TopWindow& top) {
    XWindow w;
    w.pixels = Rect{double(top.outer.x), double(top.outer.y), double(top.outer.width), double(top.outer.height)};
    w.owner = top.owner;
    xcb_window_t client = top.client;
    // Searching a frame and asking for the creator cost extra round trips, so both happen only for
    // a window whose owner is still unknown.
    if (!w.owner) {
      if (const xcb_window_t inside = clientOf(c, top.window, display_->wmStateAtom(), frameDepth); inside != XCB_WINDOW_NONE) {
        client = inside;
      }
      // Asked of the inner window when one was found, because a frame is made by the window
      // manager and would give the window manager's process. Without an inner window the question
      // goes to the client already known.
      w.owner = creatorOf(c, client);
    }
    w.number = client;
    return w;
  };
  std::vector<XWindow> windows;
  // The pixel is rounded down, not toward zero: on a layout with negative coordinates -0.5 lies in
  // pixel -1, where a plain cast would give 0.
  if (pixel) {
    // A look-up: only the windows at the point, from the front, as far as
    // the first that is not looked through.
    x11::topWindowsAt(c, display_->screen()->root, display_->pidAtom(), static_cast<int>(std::floor(pixel->x)),
                      static_cast<int>(std::floor(pixel->y)), [&](const x11::TopWindow& top) {
                        windows.push_back(described(top));
                        // True ends the walk. The left-out window is listed too, but the walk goes
                        // on past it: with windows 7, 9 and 4 at the point and 7 left out, the
                        // list is 7, 9.
                        return !(leftOut && windows.back().number == *leftOut);
                      });
  } else {
    const std::vector<x11::TopWindow> mapped =
        x11::mappedTopWindows(c, display_->screen()->root, display_->pidAtom());
    // The mapped windows come in stacking order from the bottom, so they are walked backwards to
    // put the front one first.
    for (auto it = mapped.rbegin(); it != mapped.rend(); ++it) windows.push_back(described(*it));
  }
  x11::dropEvents(c);
  return windows;
}

void LinuxAccessibility::explainNoWindow() {
  // The exchange tests and sets the flag in one step, so the line is logged once in this object's
  // life even when two threads fail together.
  if (explainedNoWindow_.exchange(true)) return;
  log_.error(waylandSession()
                 ? "no X11 window under the pointer in this Wayland session: text in applications can't be read, "
                   "text in pictures still can"
                 : "the X display cannot be reached: text in applications can't be read, text in pictures still can");
}

void LinuxAccessibility::setMessagingTimeout(Duration timeout) { atspi_.setTimeout(timeout); }

std::expected<AXElement, AccessibilityError> LinuxAccessibility::elementAtPoint(Point topLeft,
                                                                                std::optional<WindowNumber> leftOut) {
  // One layout serves both conversions, the point to a pixel here and the window's frame back to
  // points below, so a change of screens in between can't mix two scales.
  const RootPixels pixels = rootPixels();
  const Point pixel = pixels.toPixel(topLeft);
  const auto windows = windowsFrontToBack(pixel, leftOut);
  if (!windows) {
    explainNoWindow();
    return std::unexpected(AccessibilityError::notConnected);
  }
  // The list may start with the left-out window, so it is skipped again here: from 7, 9 with 7
  // left out, window 9 is taken.
  const auto window = std::ranges::find_if(*windows, [&](const XWindow& w) {
    return !(leftOut && w.number == *leftOut) && w.pixels.contains(pixel);
  });
  if (window == windows->end()) {
    // In a Wayland session the pointer may be over a native Wayland window, which X doesn't list,
    // so the reason is worth logging. In an X session an empty spot is ordinary and stays quiet.
    if (waylandSession()) explainNoWindow();
    return std::unexpected(AccessibilityError::noValue);
  }
  // Zero stands for an owner that neither the window nor the X server told. It is also what
  // processOf() later answers for the bare element made from it.
  const ProcessID process = window->owner.value_or(0);
  const auto bare = [&] {
    return AXElement(std::make_shared<BareElement>(process, Role::window, pixels.toPoints(window->pixels)));
  };
  // Tested before the worker check, since our own windows are read through Qt and never over the
  // bus.
  if (process == ownProcess_) {
    // Elsewhere than on the main thread this fails, and the bare window stands in.
    auto own = QtAccessibleElements::elementAt(window->number, topLeft);
    return own && *own ? *own : bare();
  }
  // Without a process id there is no application to look for on the bus, and off the worker AT-SPI
  // may not be called. Both cases still yield the window itself, with its frame.
  if (process == 0 || !worker_.isCurrentThread()) return bare();
  auto found = atspi_.elementAt(process, pixel);
  if (!found) return std::unexpected(found.error());
  // A null element means that the application isn't on the bus or has no window there, so the bare
  // window stands in. A failed request was already returned as an error above, so a caller can
  // tell the two apart.
  return *found ? *found : bare();
}

std::expected<ProcessID, AccessibilityError> LinuxAccessibility::processOf(const AXElement& element) {
  if (QtAccessibleElements::owns(element)) return ownProcess_;
  if (AtspiDesktop::owns(element)) return atspi_.processOf(element);
  // A bare element carries its process from the moment it was made, so nothing is asked of X or
  // the bus.
  if (const auto* bare = dynamic_cast<const BareElement*>(element.get())) return bare->process;
  return std::unexpected(AccessibilityError::invalidElement);
}

// Nothing checks that the process exists or has windows; that shows only on a later call. The
// application role is what makes children(), activeWindow() and shownWindow() accept the element.
AXElement LinuxAccessibility::applicationElement(ProcessID process) {
  return std::make_shared<BareElement>(process, Role::application, std::nullopt);
}

std::optional<std::string> LinuxAccessibility::applicationIdentifier(ProcessID process) {
  std::string id = X11ActiveApplications::applicationIDOf(process);
  if (id.empty()) return std::nullopt;
  return id;
}

std::optional<ApplicationIdentity> LinuxAccessibility::applicationIdentity(ProcessID process) {
  return procApplicationIdentity(process);
}

// Runs exactly one of the three callbacks, or none when the element is of no known kind or an
// AT-SPI element is read off the worker. The thread is checked here only for AT-SPI elements, so a
// bare callback that turns to atspi_ has to check it itself, as children() does.
template <class T, class OnQt, class OnAtspi, class OnBare>
std::expected<T, AccessibilityError> LinuxAccessibility::route(const AXElement& element, OnQt onQt, OnAtspi onAtspi,
                                                               OnBare onBare) {
  if (QtAccessibleElements::owns(element)) return onQt();
  if (AtspiDesktop::owns(element)) {
    if (!worker_.isCurrentThread()) return std::unexpected(AccessibilityError::wrongThread);
    return onAtspi();
  }
  const auto* bare = dynamic_cast<const BareElement*>(element.get());
  if (!bare) return std::unexpected(AccessibilityError::invalidElement);
  return onBare(*bare);
}

namespace {

// What a bare element has not: it asks its application nothing.
template <class T>
std::expected<T, AccessibilityError> nothing(const BareElement&) {
  // An error and not an empty value, so that a caller can tell an element without text from one
  // whose text is empty.
  return std::unexpected(AccessibilityError::noValue);
}

}  // namespace

std::expected<Role, AccessibilityError> LinuxAccessibility::role(const AXElement& element) {
  return route<Role>(
      element, [&] { return QtAccessibleElements::role(element); }, [&] { return atspi_.role(element); },
      [](const BareElement& bare) -> std::expected<Role, AccessibilityError> { return bare.role; });
}

// A bare element succeeds with an empty set: no state is known for it, which is not treated as a
// failure.
std::expected<StateSet, AccessibilityError> LinuxAccessibility::states(const AXElement& element) {
  return route<StateSet>(
      element, [&] { return QtAccessibleElements::states(element); }, [&] { return atspi_.states(element); },
      [](const BareElement&) -> std::expected<StateSet, AccessibilityError> { return StateSet{}; });
}

std::expected<std::optional<Rect>, AccessibilityError> LinuxAccessibility::extents(const AXElement& element) {
  return route<std::optional<Rect>>(
      element, [&] { return QtAccessibleElements::extents(element); }, [&] { return atspi_.extents(element); },
      [](const BareElement& bare) -> std::expected<std::optional<Rect>, AccessibilityError> { return bare.frame; });
}

// For a bare element the null result is a success and marks the top of the tree, so a walk upwards
// ends there without an error.
std::expected<AXElement, AccessibilityError> LinuxAccessibility::parent(const AXElement& element) {
  return route<AXElement>(
      element, [&] { return QtAccessibleElements::parent(element); }, [&] { return atspi_.parent(element); },
      [](const BareElement&) -> std::expected<AXElement, AccessibilityError> { return AXElement(); });
}

std::expected<std::vector<AXElement>, AccessibilityError> LinuxAccessibility::children(const AXElement& element) {
  return route<std::vector<AXElement>>(
      element, [&] { return QtAccessibleElements::children(element); }, [&] { return atspi_.children(element); },
      [&](const BareElement& bare) -> std::expected<std::vector<AXElement>, AccessibilityError> {
        // A bare window has no children to offer, since it stands for a window whose application
        // gave no element. Only a bare application can be expanded into windows.
        if (bare.role != Role::application) return std::unexpected(AccessibilityError::noValue);
        // Our own windows come from Qt on the main thread, never over the bus.
        if (bare.process == ownProcess_) return QtAccessibleElements::applicationChildren();
        // route() has not checked the thread for a bare element, and the next call goes to the
        // bus.
        if (!worker_.isCurrentThread()) return std::unexpected(AccessibilityError::wrongThread);
        return atspi_.windows(bare.process);
      });
}

std::expected<std::string, AccessibilityError> LinuxAccessibility::name(const AXElement& element) {
  return route<std::string>(
      element, [&] { return QtAccessibleElements::name(element); }, [&] { return atspi_.name(element); },
      nothing<std::string>);
}

std::expected<std::string, AccessibilityError> LinuxAccessibility::description(const AXElement& element) {
  return route<std::string>(
      element, [&] { return QtAccessibleElements::description(element); },
      [&] { return atspi_.description(element); }, nothing<std::string>);
}

// For Qt and bare elements the default-made result is a success that holds no text, not an error.
std::expected<std::optional<std::string>, AccessibilityError> LinuxAccessibility::placeholderText(
    const AXElement& element) {
  // Qt keeps no placeholder text for accessibility.
  return route<std::optional<std::string>>(
      element, [] { return std::expected<std::optional<std::string>, AccessibilityError>(); },
      [&] { return atspi_.placeholderText(element); },
      [](const BareElement&) { return std::expected<std::optional<std::string>, AccessibilityError>(); });
}

std::expected<std::int64_t, AccessibilityError> LinuxAccessibility::characterCount(const AXElement& element) {
  return route<std::int64_t>(
      element, [&] { return QtAccessibleElements::characterCount(element); },
      [&] { return atspi_.characterCount(element); }, nothing<std::int64_t>);
}

std::expected<std::string, AccessibilityError> LinuxAccessibility::text(const AXElement& element) {
  return route<std::string>(
      element, [&] { return QtAccessibleElements::text(element); }, [&] { return atspi_.text(element); },
      nothing<std::string>);
}

std::expected<std::string, AccessibilityError> LinuxAccessibility::textInRange(const AXElement& element,
                                                                              TextRange range) {
  return route<std::string>(
      element, [&] { return QtAccessibleElements::textInRange(element, range); },
      [&] { return atspi_.textInRange(element, range); }, nothing<std::string>);
}

std::expected<TextRange, AccessibilityError> LinuxAccessibility::characterAtPoint(const AXElement& element,
                                                                                 Point topLeft) {
  return route<TextRange>(
      element, [&] { return QtAccessibleElements::characterAtPoint(element, topLeft); },
      [&] { return atspi_.characterAtPoint(element, topLeft); }, nothing<TextRange>);
}

std::expected<Rect, AccessibilityError> LinuxAccessibility::characterExtents(const AXElement& element,
                                                                             std::int64_t offset) {
  return route<Rect>(
      element, [&] { return QtAccessibleElements::characterExtents(element, offset); },
      [&] { return atspi_.characterExtents(element, offset); }, nothing<Rect>);
}

// Qt and bare elements answer an empty name as a success, the same answer AtspiDesktop gives when
// an application doesn't name its toolkit.
std::expected<std::string, AccessibilityError> LinuxAccessibility::toolkitName(const AXElement& element) {
  return route<std::string>(
      element, [] { return std::expected<std::string, AccessibilityError>(); },
      [&] { return atspi_.toolkitName(element); },
      [](const BareElement&) { return std::expected<std::string, AccessibilityError>(); });
}

std::expected<Rect, AccessibilityError> LinuxAccessibility::rangeExtents(const AXElement& element, TextRange range) {
  return route<Rect>(
      element, [&] { return QtAccessibleElements::rangeExtents(element, range); },
      [&] { return atspi_.rangeExtents(element, range); }, nothing<Rect>);
}

std::expected<TextRange, AccessibilityError> LinuxAccessibility::lineAtOffset(const AXElement& element,
                                                                             std::int64_t offset) {
  return route<TextRange>(
      element, [&] { return QtAccessibleElements::lineAtOffset(element, offset); },
      [&] { return atspi_.lineAtOffset(element, offset); }, nothing<TextRange>);
}

std::expected<double, AccessibilityError> LinuxAccessibility::currentValue(const AXElement& element) {
  return route<double>(
      element, [&] { return QtAccessibleElements::currentValue(element); },
      [&] { return atspi_.currentValue(element); }, nothing<double>);
}

// Takes only what applicationElement() makes. Any other element, and our own process, which is
// never asked over the bus, gets noValue before the thread is looked at, so wrongThread is
// returned only for a request that would reach AT-SPI.
std::expected<AXElement, AccessibilityError> LinuxAccessibility::activeWindow(const AXElement& application) {
  const auto* bare = dynamic_cast<const BareElement*>(application.get());
  if (!bare || bare->role != Role::application || bare->process == ownProcess_) {
    return std::unexpected(AccessibilityError::noValue);
  }
  if (!worker_.isCurrentThread()) return std::unexpected(AccessibilityError::wrongThread);
  return atspi_.activeWindow(bare->process);
}

// Follows the same rules as activeWindow(), but asks for the first window showing, which suits an
// application that has no active window.
std::expected<AXElement, AccessibilityError> LinuxAccessibility::shownWindow(const AXElement& application) {
  const auto* bare = dynamic_cast<const BareElement*>(application.get());
  if (!bare || bare->role != Role::application || bare->process == ownProcess_) {
    return std::unexpected(AccessibilityError::noValue);
  }
  if (!worker_.isCurrentThread()) return std::unexpected(AccessibilityError::wrongThread);
  return atspi_.shownWindow(bare->process);
}

std::vector<OnScreenWindow> LinuxAccessibility::onScreenWindows() {
  const auto windows = windowsFrontToBack();
  // An unreachable display gives the same empty list as a screen without windows; the error is not
  // passed on here.
  if (!windows) return {};
  const RootPixels pixels = rootPixels();
  std::vector<OnScreenWindow> list;
  // X keeps no levels of its own: every top-level window stacks with the
  // others, so each one is an ordinary application window.
  for (const XWindow& w : *windows) list.push_back({w.owner, w.number, pixels.toPoints(w.pixels), 0});
  return list;
}

// Lists the windows at the point from the front down to the first one that isn't left out, with
// the left-out window included if it was passed on the way. It is not a list of everything below
// the point.
std::vector<OnScreenWindow> LinuxAccessibility::onScreenWindowsAt(Point topLeft, std::optional<WindowNumber> leftOut) {
  const RootPixels pixels = rootPixels();
  const auto windows = windowsFrontToBack(pixels.toPixel(topLeft), leftOut);
  if (!windows) return {};
  std::vector<OnScreenWindow> list;
  for (const XWindow& w : *windows) list.push_back({w.owner, w.number, pixels.toPoints(w.pixels), 0});
  return list;
}

std::vector<ProcessID> LinuxAccessibility::runningApplications(std::string_view identifier) {
  std::vector<ProcessID> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    ProcessID process = 0;
    const auto [end, problem] = std::from_chars(name.data(), name.data() + name.size(), process);
    // The whole name has to be a positive number: "123" passes, "self" fails to parse, and "12a"
    // parses as 12 but stops before the end of the name.
    if (problem != std::errc() || end != name.data() + name.size() || process <= 0) continue;
    if (X11ActiveApplications::applicationIDOf(process) == identifier) found.push_back(process);
  }
  // A directory is read in no fixed order, so sorting makes the result repeatable, lowest process
  // id first.
  std::ranges::sort(found);
  return found;
}

// Success means that the requests were made, not that a window was found: a process without mapped
// windows also succeeds.
std::expected<void, AccessibilityError> LinuxAccessibility::hide(ProcessID process) {
  std::lock_guard lock(xMutex_);
  xcb_connection_t* c = display_->get();
  if (!c) return std::unexpected(AccessibilityError::notConnected);
  const xcb_window_t root = display_->screen()->root;
  const bool managed = windowManagerRuns(c, root);
  const xcb_atom_t changeState = display_->atom("WM_CHANGE_STATE");
  for (const x11::TopWindow& w : x11::mappedTopWindows(c, root, display_->pidAtom())) {
    // The owner found while listing is used when there is one, which spares the further requests
    // of processOfWindow().
    if ((w.owner ? w.owner : processOfWindow(c, w.client, display_->pidAtom())) != process) continue;
    if (managed) {
      constexpr std::uint32_t iconic = 3;
      // ICCCM has a client ask for iconification with this message instead of unmapping the window
      // itself, so the window manager keeps its own record of the state, which unhide() reads back
      // as WM_STATE 3.
      sendToRoot(c, root, w.client, changeState, {iconic, 0, 0, 0, 0});
    } else {
      xcb_unmap_window(c, w.window);
      // Without a window manager no WM_STATE marks the window as hidden, so unhide() could not
      // find it by its scan. The top-level window is recorded because that is the one unmapped.
      unmapped_[process].push_back(w.window);
    }
  }
  x11::sync(c);
  x11::dropEvents(c);
  return {};
}

std::expected<void, AccessibilityError> LinuxAccessibility::unhide(ProcessID process) {
  std::lock_guard lock(xMutex_);
  xcb_connection_t* c = display_->get();
  if (!c) return std::unexpected(AccessibilityError::notConnected);
  const xcb_window_t root = display_->screen()->root;
  // Windows that hide() unmapped itself are mapped first, and the record is then erased so that a
  // second unhide() doesn't map them again.
  if (const auto hidden = unmapped_.find(process); hidden != unmapped_.end()) {
    for (const WindowNumber window : hidden->second) xcb_map_window(c, static_cast<xcb_window_t>(window));
    unmapped_.erase(hidden);
  }
  // Iconic windows come back when they are mapped; the window manager sees
  // the request and shows them.
  for (const xcb_window_t top : x11::childrenOf(c, root)) {
    const xcb_window_t client = clientOf(c, top, display_->wmStateAtom(), frameDepth);
    // A window without a readable WM_STATE compares unequal to 3 and is skipped like one in the
    // normal state. This test comes before the look-up of the process, so only iconic windows pay
    // for that.
    if (client == XCB_WINDOW_NONE || wmStateOf(c, client, display_->wmStateAtom()) != 3u) continue;
    if (processOfWindow(c, client, display_->pidAtom()) == process) xcb_map_window(c, client);
  }
  x11::sync(c);
  x11::dropEvents(c);
  return {};
}

// Acts on each mapped window of the process, so the application comes forward as a whole. Iconic
// windows are not among them; unhide() brings those back.
std::expected<void, AccessibilityError> LinuxAccessibility::activate(ProcessID process) {
  std::lock_guard lock(xMutex_);
  xcb_connection_t* c = display_->get();
  if (!c) return std::unexpected(AccessibilityError::notConnected);
  const xcb_window_t root = display_->screen()->root;
  const bool managed = windowManagerRuns(c, root);
  const xcb_atom_t activeWindow = display_->atom("_NET_ACTIVE_WINDOW");
  for (const x11::TopWindow& w : x11::mappedTopWindows(c, root, display_->pidAtom())) {
    if ((w.owner ? w.owner : processOfWindow(c, w.client, display_->pidAtom())) != process) continue;
    if (managed) {
      constexpr std::uint32_t fromAPager = 2;  // the source the window manager trusts
      // The message carries the source, a timestamp and the requester's own active window. The
      // last two are left at zero, as no user event or window of ours is behind the request.
      sendToRoot(c, root, w.client, activeWindow, {fromAPager, XCB_CURRENT_TIME, 0, 0, 0});
    } else {
      const std::uint32_t above = XCB_STACK_MODE_ABOVE;
      // The list runs from the bottom up, so raising in turn keeps the windows' own order: with A,
      // B, C from the bottom and A and B to raise, the stack becomes B, C, A and then C, A, B.
      xcb_configure_window(c, w.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
  }
  // xcb only buffers requests that have no reply, so they have to be pushed out before returning
  // or the windows might not change until some later call.
  x11::sync(c);
  x11::dropEvents(c);
  return {};
}

}  // namespace platform::linux_qt
