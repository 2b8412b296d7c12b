/*
 * Follows one boolean property of the accessibility bus launcher and keeps its last known value in
 * an atomic. Property signals, launcher owner changes and replies to asynchronous reads feed that
 * value, together with a note of what is missing. The first of these to settle the state calls
 * markAnswered(), which releases the callbacks held by whenAnswered(). Apart from the atomic, the
 * state has no lock and relies on staying on one thread.
 */
#include "platform/linux/dbus/DBusAccessibilityTrust.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <utility>

namespace platform::linux_qt {
namespace {

const QString kLauncher = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kSwitch = QStringLiteral("IsEnabled");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Two errors mean that nobody owns the launcher's name; the second is matched by name because
// QDBusError has no type for it. Other errors, such as a timeout, say nothing about the switch.
bool meansNoLauncher(const QDBusError& error) {
  return error.type() == QDBusError::ServiceUnknown ||
         error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

DBusAccessibilityTrust::DBusAccessibilityTrust()
    : DBusAccessibilityTrust(QDBusConnection::sessionBus()) {}

DBusAccessibilityTrust::DBusAccessibilityTrust(QDBusConnection connection)
    : bus_(std::move(connection)) {
  if (!bus_.isConnected()) {
    setMissing(Missing::sessionBus);
    // No reply can come without a bus, so the wait ends here and whenAnswered() runs its callbacks
    // at once.
    markAnswered();
    return;
  }
  bus_.connect(kLauncher, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  auto* watcher = new QDBusServiceWatcher(kLauncher, bus_,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          &DBusAccessibilityTrust::launcherOwnerChanged);
  // Comes after both subscriptions, so that a change made while the read is on its way still
  // arrives as a signal.
  read();
}

DBusAccessibilityTrust::~DBusAccessibilityTrust() {
  if (bus_.isConnected()) {
    bus_.disconnect(kLauncher, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  }
}

bool DBusAccessibilityTrust::isTrusted() const { return trusted_.load(); }

void DBusAccessibilityTrust::whenAnswered(std::function<void()> then) {
  if (answered_) {
    then();
    return;
  }
  waitingForAnswer_.push_back(std::move(then));
}

void DBusAccessibilityTrust::markAnswered() {
  if (answered_) return;
  // The flag is set and the list emptied before the callbacks run: one that calls whenAnswered()
  // again runs at once and does not grow the list being walked.
  answered_ = true;
  for (auto& waiting : std::exchange(waitingForAnswer_, {})) waiting();
}

void DBusAccessibilityTrust::requestTrust() {
  if (!bus_.isConnected()) {
    log_.error("cannot turn accessibility on: no session bus");
    return;
  }
  QDBusMessage set = QDBusMessage::createMethodCall(kLauncher, kPath, kProperties,
                                                    QStringLiteral("Set"));
  // Set takes its value as a D-Bus variant; without the QDBusVariant wrapper a plain boolean would
  // be sent and the signature would not match.
  set << kStatus << kSwitch << QVariant::fromValue(QDBusVariant(true));
  // Here the launcher may be started: the user asked for accessibility.
  auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(set), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusPendingReply<> reply = *done;
    if (reply.isError()) {
      log_.error("could not turn accessibility on: " + reply.error().message().toStdString());
      return;
    }
    // trusted_ changes through what the launcher reports, not through the success of this call.
    read();
  });
}

void DBusAccessibilityTrust::openSettingsPage() {
  log_.log("Linux desktops share no settings page for accessibility; nothing to open");
}

void DBusAccessibilityTrust::propertiesChanged(const QString& interfaceName,
                                               const QVariantMap& changed,
                                               const QStringList& invalidated) {
  // The signal is shared by the interfaces at this path, so changes of others are dropped.
  if (interfaceName != kStatus) return;
  if (const auto it = changed.constFind(kSwitch); it != changed.constEnd()) {
    trusted_.store(it->toBool());
    setMissing(Missing::nothing);
    markAnswered();
  } else if (invalidated.contains(kSwitch)) {
    // An invalidated property is named without its new value, which therefore has to be fetched.
    read();
  }
}

void DBusAccessibilityTrust::launcherOwnerChanged(const QString&, const QString&,
                                                  const QString& newOwner) {
  if (newOwner.isEmpty()) {
    trusted_.store(false);
    setMissing(Missing::accessibilityBus);
    markAnswered();
  } else {
    // A new launcher may hold another value than the one before it.
    read();
  }
}

void DBusAccessibilityTrust::read() {
  if (readInFlight_) {
    // Further calls collapse into one: three while a read is pending lead to a single extra read.
    readAgain_ = true;
    return;
  }
  readInFlight_ = true;
  readAgain_ = false;
  QDBusMessage get = QDBusMessage::createMethodCall(kLauncher, kPath, kProperties,
                                                    QStringLiteral("Get"));
  get << kStatus << kSwitch;
  // Reading a switch is no reason to start the launcher: when nothing runs
  // it, accessibility is off.
  get.setAutoStartService(false);
  auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, &DBusAccessibilityTrust::readFinished);
}

void DBusAccessibilityTrust::readFinished(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  // Must be cleared before the read() at the end, which would otherwise just set readAgain_ and
  // send nothing.
  readInFlight_ = false;
  const QDBusPendingReply<QDBusVariant> reply = *call;
  if (reply.isError()) {
    if (meansNoLauncher(reply.error())) {
      trusted_.store(false);
      setMissing(Missing::accessibilityBus);
    } else {
      // Keep the last value: a launcher that is slow or confused now has not
      // changed the user's switch.
      log_.error("could not read the accessibility switch: " +
                 reply.error().message().toStdString());
    }
  } else {
    trusted_.store(reply.value().variant().toBool());
    setMissing(Missing::nothing);
  }
  // A failed read counts as an answer too, so that waiting callbacks are not held back by a
  // launcher in trouble.
  markAnswered();
  if (readAgain_) read();
}

void DBusAccessibilityTrust::setMissing(Missing missing) {
  if (missing == missing_) return;
  missing_ = missing;
  if (missing == Missing::sessionBus) {
    log_.log("not trusted for accessibility: no session bus");
  } else if (missing == Missing::accessibilityBus) {
    log_.log("not trusted for accessibility: no accessibility bus");
  }
}

}  // namespace platform::linux_qt
