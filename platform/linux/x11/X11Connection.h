#pragma once

// The one way the X11 backends talk to a display server: a connection that
// closes itself, atoms asked for once, the screen the display name chose,
// and replies, errors and events that free themselves.

#include <xcb/xcb.h>

#include <cstdlib>
#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_qt::x11 {

// xcb hands out replies, errors and events allocated with malloc.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;
template <class T>
Reply<T> own(T* reply) {
  return Reply<T>(reply);
}
using Error = Reply<xcb_generic_error_t>;
using Event = Reply<xcb_generic_event_t>;

// The screen of that number, or null when the server has none.
xcb_screen_t* screenNumbered(xcb_connection_t* c, int number);

// Atoms by name, asked for together: every request goes out before the
// first answer is awaited, so any number costs one round trip. A name the
// server did not answer for is XCB_ATOM_NONE.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, std::span<const std::string_view> names);
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name);

// Whether the server offers the extension (asked once per connection by xcb).
bool hasExtension(xcb_connection_t* c, xcb_extension_t* extension);

// Waits until the server has handled every request sent so far.
void sync(xcb_connection_t* c);

// Errors of requests whose answer nobody waits for arrive as events; code
// that listens to no events only throws them away.
void dropEvents(xcb_connection_t* c);

// Why a connection to the display could not be made, in words: `error` is
// what xcb_connection_has_error() said, `displayName` the name asked for
// (empty: $DISPLAY's).
std::string connectionFailure(const std::string& displayName, int error);

// A connection to an X display, closed when this goes. Requests may be sent
// from several threads (xcb locks its own queue); the atom cache is for one
// thread at a time.
class Connection {
 public:
  // `displayName` names the display (":1", ":0.1"); empty means $DISPLAY.
  // Fails with a sentence that names the display and the reason.
  static std::expected<Connection, std::string> open(const std::string& displayName);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  xcb_connection_t* get() const { return connection_; }
  // Whether the server dropped the connection (or it broke): no request
  // gets through any more.
  bool broken() const { return !connection_ || xcb_connection_has_error(connection_) != 0; }

  // The screen the display name chose, and its root window.
  int screenNumber() const { return screenNumber_; }
  xcb_screen_t* screen() const { return screenNumbered(connection_, screenNumber_); }
  xcb_window_t root() const { return screen()->root; }
  // The root windows of every screen of the display, in order.
  std::vector<xcb_window_t> roots() const;

  // The atom of a name, asked of the server the first time only. An atom
  // the server did not give (the connection broke) is XCB_ATOM_NONE and is
  // asked for again next time.
  xcb_atom_t atom(std::string_view name);
  // Several at once: the ones not known yet cost one round trip together.
  std::vector<xcb_atom_t> atoms(std::initializer_list<std::string_view> names);

  bool hasExtension(xcb_extension_t* extension) const { return x11::hasExtension(connection_, extension); }
  void sync() const { x11::sync(connection_); }
  void dropEvents() const { x11::dropEvents(connection_); }

 private:
  Connection(xcb_connection_t* connection, int screenNumber) : connection_(connection), screenNumber_(screenNumber) {}

  xcb_connection_t* connection_ = nullptr;
  int screenNumber_ = 0;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

// A connection opened on first use and opened again after the server dropped
// it. Not safe for two threads at once: its owner keeps its own lock.
class ReopeningConnection {
 public:
  // `displayName` names the display (":1"); empty means $DISPLAY.
  explicit ReopeningConnection(std::string displayName) : displayName_(std::move(displayName)) {}

  // The live connection, or null when the display cannot be reached (then
  // failure() says why).
  Connection* open();
  // The same, as xcb's handle.
  xcb_connection_t* get() {
    Connection* c = open();
    return c ? c->get() : nullptr;
  }
  const std::string& failure() const { return failure_; }

  // Of the live connection (after open() or get() gave one).
  xcb_screen_t* screen() const { return connection_->screen(); }
  xcb_atom_t atom(std::string_view name) { return connection_->atom(name); }
  xcb_atom_t pidAtom() { return atom("_NET_WM_PID"); }
  xcb_atom_t wmStateAtom() { return atom("WM_STATE"); }

 private:
  std::string displayName_;
  std::unique_ptr<Connection> connection_;
  std::string failure_;
};

}  // namespace platform::linux_qt::x11
