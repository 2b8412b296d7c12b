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
#include <optional>
#include <string>

#include "platform/UniqueFd.h"
#include "platform/linux/x11/X11Connection.h"

namespace platform::linux_qt {
namespace {

constexpr int kBusLimitMilliseconds = 10'000;

std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// A connection to the X server at `display`, if it answers. A server that
// refuses the connection has libxcb write its reason on standard error; the
// answer here is only whether it answers, so that line goes nowhere.
std::optional<x11::Connection> quietlyConnect(std::string_view display) {
  if (display.empty()) return std::nullopt;
  const UniqueFd saved(::dup(STDERR_FILENO));
  const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const bool muted = saved && null && ::dup2(null.get(), STDERR_FILENO) >= 0;
  auto opened = x11::Connection::open(std::string(display));
  if (muted) ::dup2(saved.get(), STDERR_FILENO);
  if (!opened) return std::nullopt;
  return std::move(*opened);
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

bool xServerAnswers(std::string_view display) { return quietlyConnect(display).has_value(); }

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
    const auto x = quietlyConnect(environmentValue("DISPLAY"));
    if (!x) return "no X server answers";
    if (needs.xTest && !x->hasExtension(&xcb_test_id)) return "the X server has no XTEST extension";
  }
  if (needs.accessibilityBus && !accessibilityBusAnswers()) return "no accessibility bus answers";
  return std::nullopt;
}

}  // namespace platform::linux_qt
