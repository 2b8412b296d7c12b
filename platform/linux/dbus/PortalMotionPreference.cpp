#include "platform/linux/dbus/PortalMotionPreference.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform::linux_qt {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString nameSpace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal wraps the value in one variant, some versions in two.
QVariant unwrapped(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

PortalMotionPreference::PortalMotionPreference(QDBusConnection bus, QObject* parent) : QObject(parent) {
  if (!bus.isConnected()) return;
  // The whole message, rather than typed arguments: a slot typed with
  // QDBusVariant only matches once that type is known to Qt's meta types.
  bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
              SLOT(settingChanged(QDBusMessage)));

  QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
  read << nameSpace << animationsKey;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // No portal, or no such setting: motion stays as it is.
    if (reply.isError() || answered_) return;
    take(reply.value().variant());
  });
}

void PortalMotionPreference::settingChanged(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  if (arguments.size() != 3 || arguments[0].toString() != nameSpace || arguments[1].toString() != animationsKey) {
    return;
  }
  answered_ = true;
  take(arguments[2]);
}

void PortalMotionPreference::take(const QVariant& value) {
  const QVariant plain = unwrapped(value);
  if (plain.metaType().id() != QMetaType::Bool) return;
  const bool reduce = !plain.toBool();
  if (reduce == reduce_) return;
  reduce_ = reduce;
  emit changed(reduce_);
}

}  // namespace platform::linux_qt
