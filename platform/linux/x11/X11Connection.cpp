/*
 * Opens X display connections through xcb, explains failed ones in words, and looks up screens and
 * atoms. Connection::open() checks both the connection and its screen before it builds a
 * Connection, which then owns the xcb handle; a move leaves null behind, so the handle is closed
 * once. Connection's atom lookups go through its own cache and reach internAtoms() for the names
 * still missing. ReopeningConnection replaces a broken Connection on the next open(), so a pointer
 * it gave out earlier must not be kept across that call.
 */
#include "platform/linux/x11/X11Connection.h"

#include <cstdint>
#include <utility>

namespace platform::linux_qt::x11 {

xcb_screen_t* screenNumbered(xcb_connection_t* c, int number) {
  if (number < 0) return nullptr;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // xcb's iterator only steps forward, so the index is counted beside it; a number past the last
  // screen runs out at rem 0.
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == number) return it.data;
  }
  return nullptr;
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, std::span<const std::string_view> names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(names.size());
  for (const std::string_view name : names) {
    // The 0 lets the server create an atom it does not know yet, so a missing name is no reason
    // for XCB_ATOM_NONE. The length field has 16 bits.
    cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  }
  std::vector<xcb_atom_t> atoms;
  atoms.reserve(names.size());
  // Replies are taken in the order of the requests and a failed one still fills its place, so
  // atoms[i] belongs to names[i]; Connection::atoms() relies on that.
  for (const xcb_intern_atom_cookie_t cookie : cookies) {
    const auto reply = own(xcb_intern_atom_reply(c, cookie, nullptr));
    atoms.push_back(reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE));
  }
  return atoms;
}

xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
  return internAtoms(c, std::span(&name, 1)).front();
}

bool hasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, extension);
  return reply && reply->present;
}

// The focus itself is of no interest: the server handles a client's requests in order, so this
// reply proves that the earlier ones are done.
void sync(xcb_connection_t* c) { own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

void dropEvents(xcb_connection_t* c) {
  while (own(xcb_poll_for_event(c))) {
  }
}

std::string connectionFailure(const std::string& displayName, int error) {
  const char* variable = std::getenv("DISPLAY");
  // An empty DISPLAY counts as one that is not set.
  const std::string name = !displayName.empty() ? displayName : variable ? variable : "";
  if (name.empty()) return "no X display: DISPLAY is not set";
  const std::string display = "the X display " + name;
  switch (error) {
    case XCB_CONN_ERROR: return display + " cannot be reached";
    case XCB_CONN_CLOSED_PARSE_ERR: return "\"" + name + "\" is not the name of an X display";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return display + " has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return display + " cannot be reached: out of memory";
    default: return display + " closed the connection (xcb error " + std::to_string(error) + ")";
  }
}

std::expected<Connection, std::string> Connection::open(const std::string& displayName) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screen);
  // xcb hands back an object even for a failed connection; it must be
  // disconnected all the same.
  if (const int error = xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return std::unexpected(connectionFailure(displayName, error));
  }
  // screen() looks the number up again and root() dereferences the result, so a Connection must
  // not exist without a valid screen.
  if (!screenNumbered(c, screen)) {
    xcb_disconnect(c);
    return std::unexpected(connectionFailure(displayName, XCB_CONN_CLOSED_INVALID_SCREEN));
  }
  return Connection(c, screen);
}

Connection::Connection(Connection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      screenNumber_(other.screenNumber_),
      atoms_(std::move(other.atoms_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (connection_) xcb_disconnect(connection_);
    connection_ = std::exchange(other.connection_, nullptr);
    screenNumber_ = other.screenNumber_;
    // Atom numbers hold only for the server that gave them, so the cache moves together with the
    // connection.
    atoms_ = std::move(other.atoms_);
  }
  return *this;
}

Connection::~Connection() {
  if (connection_) xcb_disconnect(connection_);
}

std::vector<xcb_window_t> Connection::roots() const {
  std::vector<xcb_window_t> roots;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem > 0; xcb_screen_next(&it)) {
    roots.push_back(it.data->root);
  }
  return roots;
}

xcb_atom_t Connection::atom(std::string_view name) { return atoms({name}).front(); }

std::vector<xcb_atom_t> Connection::atoms(std::initializer_list<std::string_view> names) {
  std::vector<std::string_view> unknown;
  for (const std::string_view name : names) {
    // With "A" cached, atoms({"A", "B"}) asks the server for "B" alone.
    if (!atoms_.contains(name)) unknown.push_back(name);
  }
  if (!unknown.empty()) {
    const std::vector<xcb_atom_t> asked = internAtoms(connection_, unknown);
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      if (asked[i] != XCB_ATOM_NONE) atoms_.emplace(std::string(unknown[i]), asked[i]);
    }
  }
  std::vector<xcb_atom_t> found;
  found.reserve(names.size());
  // Going through names again gives the answers in the caller's order, cached or new.
  for (const std::string_view name : names) {
    const auto it = atoms_.find(name);
    found.push_back(it != atoms_.end() ? it->second : static_cast<xcb_atom_t>(XCB_ATOM_NONE));
  }
  return found;
}

Connection* ReopeningConnection::open() {
  if (connection_ && connection_->broken()) connection_.reset();
  if (!connection_) {
    auto opened = Connection::open(displayName_);
    if (!opened) {
      failure_ = std::move(opened.error());
      return nullptr;
    }
    // Cleared only once a connection is made, so the last reason stays readable after a failed
    // attempt.
    failure_.clear();
    connection_ = std::make_unique<Connection>(std::move(*opened));
    // Every user of a reopening connection looks for windows' processes.
    connection_->atoms({"_NET_WM_PID", "WM_STATE"});
  }
  return connection_.get();
}

}  // namespace platform::linux_qt::x11
