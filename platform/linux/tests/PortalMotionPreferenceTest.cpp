#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

#include "platform/linux/dbus/PortalMotionPreference.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/linux/tests/x11/QtEventLoop.h"

using platform::linux_qt::PortalMotionPreference;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

}  // namespace

// A stand-in settings portal: answers Read for the animations setting, with
// the value wrapped once or, as some versions do, twice.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  bool animations = true;
  bool wrapTwice = false;
  int reads = 0;

 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    ++reads;
    if (nameSpace != gnomeInterface || key != QStringLiteral("enable-animations")) return QDBusVariant(QString());
    const QVariant value(animations);
    return wrapTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
  }
};

namespace {

class PortalMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    if (!bus.running()) GTEST_SKIP() << bus.error();
    client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                                                              QStringLiteral("client")));
    ASSERT_TRUE(client->isConnected());
  }
  void TearDown() override {
    client.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  }

  // Puts the stand-in portal on the bus.
  QDBusConnection startPortal() {
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("portal"));
    EXPECT_TRUE(connection.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(connection.registerService(portalService));
    return connection;
  }

  static void announce(QDBusConnection& connection, const QString& nameSpace, const QString& key, bool value) {
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
    connection.send(signal);
  }

  bus_testing::PrivateSessionBus bus;
  std::unique_ptr<QDBusConnection> client;
  FakePortal portal;
};

TEST_F(PortalMotion, AnimationsOffMeanReducedMotionAndChangesAreFollowed) {
  for (const bool wrapTwice : {false, true}) {
    SCOPED_TRACE(wrapTwice ? "value wrapped twice" : "value wrapped once");
    portal.animations = false;
    portal.wrapTwice = wrapTwice;
    portal.reads = 0;
    QDBusConnection server = startPortal();
    PortalMotionPreference motion(*client);
    EXPECT_FALSE(motion.reduceMotion());  // not known before the answer
    ASSERT_TRUE(qt_testing::processEventsUntil([&] { return motion.reduceMotion(); }));
    EXPECT_EQ(portal.reads, 1);

    // Another setting of the same group changes nothing; this one does.
    announce(server, gnomeInterface, QStringLiteral("gtk-theme"), true);
    announce(server, QStringLiteral("org.other"), QStringLiteral("enable-animations"), true);
    announce(server, gnomeInterface, QStringLiteral("enable-animations"), true);
    EXPECT_TRUE(qt_testing::processEventsUntil([&] { return !motion.reduceMotion(); }));
    announce(server, gnomeInterface, QStringLiteral("enable-animations"), false);
    EXPECT_TRUE(qt_testing::processEventsUntil([&] { return motion.reduceMotion(); }));
    EXPECT_EQ(portal.reads, 1);  // read once, then followed

    server.unregisterService(portalService);
    server.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  }
}

TEST_F(PortalMotion, WithoutAPortalMotionIsNotReduced) {
  PortalMotionPreference motion(*client);
  bool answered = false;
  QObject::connect(&motion, &PortalMotionPreference::changed, [&] { answered = true; });
  // The bus answers the call with an error at once; give it time to arrive.
  qt_testing::processEventsFor(500);
  EXPECT_FALSE(motion.reduceMotion());
  EXPECT_FALSE(answered);
}

}  // namespace

#include "PortalMotionPreferenceTest.moc"
