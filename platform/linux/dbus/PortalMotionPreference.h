#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include "platform/MotionPreference.h"

namespace platform::linux_qt {

// Reduce Motion as the desktop states it through the settings portal: the
// GNOME interface setting "enable-animations" turned off asks for reduced
// motion. Read once when made (without waiting for the answer) and followed
// as it changes; off while unknown, and off where no portal answers.
// Main thread only.
class PortalMotionPreference final : public QObject, public MotionPreference {
  Q_OBJECT

 public:
  explicit PortalMotionPreference(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  bool reduceMotion() const override { return reduce_; }

 signals:
  void changed(bool reduceMotion);

 private slots:
  void settingChanged(const QDBusMessage& message);

 private:
  void take(const QVariant& value);

  bool reduce_ = false;
  bool answered_ = false;  // a change seen before the first reply wins over it
};

}  // namespace platform::linux_qt
