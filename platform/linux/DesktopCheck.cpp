#include "platform/linux/DesktopCheck.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::linux_qt {
namespace {

constexpr int kBusLimitMilliseconds = 10'000;

std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// A connection to the X server at DISPLAY, closed when this goes.
class XConnection {
 public:
  explicit XConnection(std::string_view display) {
    if (display.empty()) return;
    const std::string name(display);
    // A server that refuses the connection has libxcb write its reason on
    // standard error; the answer here is only whether it answers, so that
    // line goes nowhere.
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    connection_ = xcb_connect(name.c_str(), nullptr);
    if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
    if (null >= 0) ::close(null);
    if (saved >= 0) ::close(saved);
  }
  ~XConnection() {
    if (connection_) xcb_disconnect(connection_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool answers() const { return connection_ && !xcb_connection_has_error(connection_); }
  xcb_connection_t* get() const { return connection_; }

 private:
  xcb_connection_t* connection_ = nullptr;
};

bool hasXTest(const XConnection& x) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x.get(), &xcb_test_id);
  return extension && extension->present;
}

bool accessibilityBusAnswers() {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected()) return false;
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
      QStringLiteral("GetAddress"));
  const QDBusMessage reply = session.call(call, QDBus::Block, kBusLimitMilliseconds);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         !reply.arguments().first().toString().isEmpty();
}

}  // namespace

bool xServerAnswers(std::string_view display) { return XConnection(display).answers(); }

bool waylandAnswers(std::string_view display) {
  if (display.empty()) return false;
  std::string path(display);
  if (path.front() != '/') {
    const std::string_view runtime = environmentValue("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A socket left behind by a compositor that is gone refuses the connection.
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

bool hasDisplay() {
  const std::string_view x = environmentValue("DISPLAY");
  if (!x.empty()) return xServerAnswers(x);
  return waylandAnswers(environmentValue("WAYLAND_DISPLAY"));
}

std::optional<std::string> desktopLacks(const DesktopNeeds& needs) {
  if (needs.xServer || needs.xTest) {
    const XConnection x(environmentValue("DISPLAY"));
    if (!x.answers()) return "no X server answers";
    if (needs.xTest && !hasXTest(x)) return "the X server has no XTEST extension";
  }
  if (needs.accessibilityBus && !accessibilityBusAnswers()) return "no accessibility bus answers";
  return std::nullopt;
}

}  // namespace platform::linux_qt
