#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <string>

#include "platform/linux/dbus/DBusAccessibilityTrust.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/sim/RecordedLog.h"

using platform::linux_qt::DBusAccessibilityTrust;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

void ensureApp() {
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

constexpr int kPatienceMs = 20000;

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The accessibility bus launcher's status object, as a test controls it: a
// switch, a count of reads, and a mode in which it takes reads and never
// answers them.
class StatusService final : public QDBusVirtualObject {
 public:
  explicit StatusService(QDBusConnection bus) : bus_(std::move(bus)) {}

  bool start() {
    return bus_.registerVirtualObject(QStringLiteral("/org/a11y/bus"), this) &&
           bus_.registerService(QStringLiteral("org.a11y.Bus"));
  }
  void stop() {
    bus_.unregisterService(QStringLiteral("org.a11y.Bus"));
    bus_.unregisterObject(QStringLiteral("/org/a11y/bus"));
  }

  bool enabled = false;
  bool silent = false;
  int reads = 0;

  // Flips the switch and says so, as the launcher does when any program or
  // the desktop's settings change it.
  void change(bool value) {
    enabled = value;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"), kProperties,
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.a11y.Status")
           << QVariantMap{{QStringLiteral("IsEnabled"), value}} << QStringList{};
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kProperties) return false;
    const QVariantList in = message.arguments();
    if (message.member() == QLatin1String("Get") && in.size() == 2 &&
        in[0].toString() == QLatin1String("org.a11y.Status") &&
        in[1].toString() == QLatin1String("IsEnabled")) {
      ++reads;
      if (!silent) connection.send(message.createReply(QVariant::fromValue(QDBusVariant(enabled))));
      return true;
    }
    if (message.member() == QLatin1String("Set") && in.size() == 3 &&
        in[1].toString() == QLatin1String("IsEnabled")) {
      connection.send(message.createReply());
      change(in[2].value<QDBusVariant>().variant().toBool());
      return true;
    }
    return false;
  }

 private:
  QDBusConnection bus_;
};

// A private session bus with a client connection for the trust check and
// another for the launcher's side.
class DBusAccessibilityTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    if (!bus_.running()) GTEST_SKIP() << "no private session bus: " << bus_.error();
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromStdString(bus_.address()), QStringLiteral("trust-client")));
    ASSERT_TRUE(client_->isConnected());
    launcherSide_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromStdString(bus_.address()), QStringLiteral("trust-launcher")));
    ASSERT_TRUE(launcherSide_->isConnected());
    service_ = std::make_unique<StatusService>(*launcherSide_);
  }

  void TearDown() override {
    service_.reset();
    client_.reset();
    launcherSide_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("trust-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("trust-launcher"));
  }

  bus_testing::PrivateSessionBus bus_;
  std::unique_ptr<QDBusConnection> client_;
  std::unique_ptr<QDBusConnection> launcherSide_;
  std::unique_ptr<StatusService> service_;
};

}  // namespace

TEST_F(DBusAccessibilityTrustTest, FollowsTheSwitchThroughItsSignalAlone) {
  service_->enabled = true;
  ASSERT_TRUE(service_->start());
  DBusAccessibilityTrust trust(*client_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return trust.isTrusted(); }, kPatienceMs));

  service_->change(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !trust.isTrusted(); }, kPatienceMs));
  service_->change(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return trust.isTrusted(); }, kPatienceMs));
  // Both changes came with the signal: the switch was read once, at start.
  EXPECT_EQ(service_->reads, 1);
}

TEST_F(DBusAccessibilityTrustTest, TheRequestTurnsTheSwitchOn) {
  ASSERT_TRUE(service_->start());
  DBusAccessibilityTrust trust(*client_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return service_->reads == 1; }, kPatienceMs));
  EXPECT_FALSE(trust.isTrusted());

  trust.requestTrust();
  ASSERT_TRUE(QTest::qWaitFor([&] { return trust.isTrusted(); }, kPatienceMs));
  EXPECT_TRUE(service_->enabled);
}

TEST_F(DBusAccessibilityTrustTest, ALauncherThatNeverAnswersLeavesTheCheckAnsweringAtOnce) {
  service_->enabled = true;
  service_->silent = true;
  ASSERT_TRUE(service_->start());
  DBusAccessibilityTrust trust(*client_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return service_->reads == 1; }, kPatienceMs));

  QElapsedTimer elapsed;
  elapsed.start();
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(trust.isTrusted());
    QCoreApplication::processEvents();
  }
  trust.openSettingsPage();
  // A call that waited for the launcher would take the bus's 25 s time-out.
  EXPECT_LT(elapsed.elapsed(), 10000);
  QTest::qWait(200);
  EXPECT_EQ(service_->reads, 1);  // the first read is still on its way: no second
}

TEST_F(DBusAccessibilityTrustTest, WithoutTheAccessibilityBusItIsOffUntilTheLauncherComes) {
  platform::sim::RecordedLog log;
  DBusAccessibilityTrust trust(*client_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.messages("permissions").empty(); }, kPatienceMs));
  EXPECT_FALSE(trust.isTrusted());

  service_->enabled = true;
  ASSERT_TRUE(service_->start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return trust.isTrusted(); }, kPatienceMs));

  service_->stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !trust.isTrusted(); }, kPatienceMs));
  EXPECT_EQ(log.messages("permissions"),
            std::vector<std::string>(
                {"not trusted for accessibility: no accessibility bus",
                 "not trusted for accessibility: no accessibility bus"}));
}

TEST(DBusAccessibilityTrust, WithoutASessionBusItIsOffAndSaysWhy) {
  ensureApp();
  platform::sim::RecordedLog log;
  {
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/hovra-test-bus"), QStringLiteral("no-bus"));
    ASSERT_FALSE(none.isConnected());
    DBusAccessibilityTrust trust(none);
    EXPECT_FALSE(trust.isTrusted());
    trust.requestTrust();
    EXPECT_FALSE(trust.isTrusted());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].subsystem, "com.tavrinlabs.hovra");
  EXPECT_EQ(lines[0].category, "permissions");
  EXPECT_EQ(lines[0].message, "not trusted for accessibility: no session bus");
  EXPECT_EQ(lines[1].message, "cannot turn accessibility on: no session bus");
}

TEST_F(DBusAccessibilityTrustTest, WhoWaitsForTheFirstAnswerIsToldOnceItIsIn) {
  service_->enabled = true;
  service_->silent = true;
  ASSERT_TRUE(service_->start());
  DBusAccessibilityTrust trust(*client_);
  int told = 0;
  bool trustedWhenTold = false;
  trust.whenAnswered([&] {
    ++told;
    trustedWhenTold = trust.isTrusted();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return service_->reads == 1; }, kPatienceMs));
  QTest::qWait(100);
  EXPECT_EQ(told, 0);  // the read is still on its way

  // The answer comes with the launcher's signal instead.
  service_->change(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return told == 1; }, kPatienceMs));
  EXPECT_TRUE(trustedWhenTold);
  // Later waiters are told at once, and nobody twice.
  trust.whenAnswered([&] { ++told; });
  EXPECT_EQ(told, 2);
}

TEST(DBusAccessibilityTrust, WithoutASessionBusTheAnswerIsInAtOnce) {
  ensureApp();
  {
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/hovra-test-bus"), QStringLiteral("no-bus-answer"));
    DBusAccessibilityTrust trust(none);
    bool told = false;
    trust.whenAnswered([&] { told = true; });
    EXPECT_TRUE(told);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("no-bus-answer"));
}
