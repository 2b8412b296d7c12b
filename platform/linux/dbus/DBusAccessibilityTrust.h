#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <vector>

#include "platform/AccessibilityTrust.h"
#include "platform/Log.h"

class QDBusPendingCallWatcher;

namespace platform::linux_qt {

// The desktop's accessibility switch as our trust: the `IsEnabled` property
// of `org.a11y.Status` on the accessibility bus launcher (`org.a11y.Bus` at
// `/org/a11y/bus` on the session bus), which every toolkit reads to decide
// whether it offers its widgets to assistive programs.
//
// isTrusted() answers from the last value seen and never calls the bus. The
// value is read once at start and whenever the launcher appears, and kept
// current by its PropertiesChanged signal; at most one read is on its way at
// a time, so a launcher that never answers costs one pending call, not a
// stuck application. Lives on the main thread; isTrusted() may be called
// from any thread.
class DBusAccessibilityTrust final : public QObject, public AccessibilityTrust {
  Q_OBJECT

 public:
  // On the desktop's session bus.
  DBusAccessibilityTrust();
  // On the bus `connection` is connected to (tests use a private one).
  explicit DBusAccessibilityTrust(QDBusConnection connection);
  ~DBusAccessibilityTrust() override;

  bool isTrusted() const override;
  // Whether the last answer was that no accessibility bus answers (no
  // launcher, or no session bus to find one on). Main thread.
  bool missesAccessibilityBus() const { return missing_ != Missing::nothing; }
  // Runs `then` (main thread) once the switch has first been read, or found
  // missing: at once when that has happened.
  void whenAnswered(std::function<void()> then);
  // Turns the switch on: the user asked for it in our own window. The new
  // value arrives through the launcher's signal and a fresh read.
  void requestTrust() override;
  // Linux desktops share no settings page for it: opens nothing, logs.
  void openSettingsPage() override;

 private slots:
  void propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                         const QStringList& invalidated);
  void launcherOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  enum class Missing { nothing, sessionBus, accessibilityBus };

  // Reads the switch unless a read is already on its way (then reads again
  // once that one is back, so that nothing newer is missed).
  void read();
  void readFinished(QDBusPendingCallWatcher* call);
  // Records what is missing; logs once each time that changes.
  void setMissing(Missing missing);
  // The first answer is in: runs what waited for it.
  void markAnswered();

  QDBusConnection bus_;
  std::atomic<bool> trusted_{false};
  bool readInFlight_ = false;
  bool readAgain_ = false;
  Missing missing_ = Missing::nothing;
  bool answered_ = false;
  std::vector<std::function<void()>> waitingForAnswer_;
  Logger log_{"com.tavrinlabs.hovra", "permissions"};
};

}  // namespace platform::linux_qt
