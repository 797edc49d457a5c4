// The consent notification against a fake org.freedesktop.Notifications on a private session bus:
// one Notify per request with the texts, replacing the previous one; CloseNotification when the
// consent ends, also when it ends before Notify's reply came; nothing at all outside an installed
// bundle; the tray's message when the service is absent.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>

#include "FarHandCore/Signaling/ConsentRequest.h"
#include "Platform/ConsentNotifier.h"
#include "QtTestLoop.h"

namespace farhand::platform {
namespace {

using namespace std::chrono_literals;

// Runs the consent notifier against a fake notification service that lives on a second connection
// to the session bus. A post travels over D-Bus to the fake's Notify, which records the call and
// answers with an id; the notifier uses that id to replace or close the notification later. The
// fake can hold back its answers, which opens the gap between a request and its id. Since all of
// this is asynchronous, the tests run the event loop until a condition holds, or for a fixed time
// when they expect nothing to happen.
struct NotifyCall {
  QString application;
  uint replaces;
  QString summary;
  QString body;
  QVariantMap hints;
};

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // Keeps the connection the object is registered on, because delayed replies are sent through it
  // by hand.
  explicit FakeNotifications(QDBusConnection connection) : connection_(std::move(connection)) {}

  bool holdReplies = false;
  std::vector<NotifyCall> notified;
  std::vector<uint> closed;
  std::vector<QDBusMessage> held;

  void releaseReplies() {
    for (auto &message : held)
      connection_.send(message.createReply(QVariant::fromValue(next_++)));
    held.clear();
  }

 public slots:
  uint Notify(const QString &application, uint replaces, const QString &, const QString &summary, const QString &body,
              const QStringList &, const QVariantMap &hints, int, const QDBusMessage &message) {
    notified.push_back({application, replaces, summary, body, hints});
    if (holdReplies) {
      // With a delayed reply Qt sends nothing on return, so the 0 below never reaches the caller.
      message.setDelayedReply(true);
      held.push_back(message);
      return 0;
    }
    // A replacement keeps its id, so after two posts there is still only one id to close.
    return replaces != 0 ? replaces : next_++;
  }
  void CloseNotification(uint id) { closed.push_back(id); }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }

 private:
  QDBusConnection connection_;
  // Any start but 0 works: 0 means "replaces nothing" in a request and "no notification" in
  // currentID().
  uint next_ = 41;
};

struct NotifierFixture {
  NotifierFixture() {
    testing::testApplication();
    // Leaves registered false, which the tests assert on first.
    if (!QDBusConnection::sessionBus().isConnected()) return;
    // The object is exported before the name is claimed, so a caller that sees the name also finds
    // the object.
    service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportAllSlots);
    registered = service.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~NotifierFixture() {
    service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    // Frees the connection name, so the next fixture opens a new connection and the last test
    // finds no service on the bus.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
  }
  ConsentNotifier::Seams seams(bool installed = true) {
    ConsentNotifier::Seams result;
    result.runsFromInstalledBundle = [installed] { return installed; };
    // The callback refers to the fixture, so the notifier must be destroyed first; the tests get
    // this by declaring it after the fixture.
    result.trayMessage = [this](const QString &title, const QString &body) {
      trayMessages.emplace_back(title, body);
      return true;
    };
    return result;
  }
  QDBusConnection service =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
  FakeNotifications fake{service};
  bool registered = false;
  std::vector<std::pair<QString, QString>> trayMessages;
};

const QString body = QString::fromUtf8(ConsentRequest::notificationBody.data(),
                                       static_cast<qsizetype>(ConsentRequest::notificationBody.size()));

TEST(ConsentNotifier, PostsReplacesAndCloses) {
  NotifierFixture fixture;
  ASSERT_TRUE(fixture.registered) << "needs a private session bus (with-private-buses.sh)";
  ConsentNotifier notifier(fixture.seams());
  notifier.post();
  ASSERT_TRUE(testing::runUntil([&] { return notifier.currentID() != 0; }, 5s));
  ASSERT_EQ(fixture.fake.notified.size(), 1u);
  const NotifyCall &first = fixture.fake.notified[0];
  EXPECT_EQ(first.summary, "Tamberlowen");
  EXPECT_EQ(first.body, body);
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).toInt(), 2) << "critical";
  // The notification specification wants urgency as a byte. toInt() above would accept other
  // integer types too, so the type is checked separately.
  EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
  const uint id = notifier.currentID();

  notifier.post();  // a request that replaced the first
  ASSERT_TRUE(testing::runUntil([&] { return fixture.fake.notified.size() == 2; }, 5s));
  EXPECT_EQ(fixture.fake.notified[1].replaces, id);

  notifier.withdraw();
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.fake.closed.empty(); }, 5s));
  // Gives a second, unwanted CloseNotification time to arrive before the list is compared.
  testing::runFor(100ms);
  EXPECT_EQ(fixture.fake.closed, std::vector<uint>{id});
  EXPECT_EQ(notifier.currentID(), 0u);
  EXPECT_TRUE(fixture.trayMessages.empty());
}

TEST(ConsentNotifier, ClosesANotificationWhoseConsentEndedBeforeItsId) {
  NotifierFixture fixture;
  ASSERT_TRUE(fixture.registered);
  fixture.fake.holdReplies = true;
  ConsentNotifier notifier(fixture.seams());
  notifier.post();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.fake.held.size() == 1; }, 5s));
  notifier.withdraw();
  // Long enough for a premature close to show up.
  testing::runFor(50ms);
  EXPECT_TRUE(fixture.fake.closed.empty()) << "no id yet";
  fixture.fake.releaseReplies();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.fake.closed.size() == 1; }, 5s));
  // The held call gets the fake's first id, 41, and the close must follow from that late reply
  // without another call to the notifier.
  EXPECT_EQ(fixture.fake.closed[0], 41u);
  EXPECT_EQ(notifier.currentID(), 0u);
}

TEST(ConsentNotifier, NothingOutsideAnInstalledBundle) {
  NotifierFixture fixture;
  ASSERT_TRUE(fixture.registered);
  ConsentNotifier notifier(fixture.seams(false));
  notifier.post();
  notifier.withdraw();
  // Absence can only be seen after the loop has had time to deliver a call.
  testing::runFor(100ms);
  EXPECT_TRUE(fixture.fake.notified.empty());
  EXPECT_TRUE(fixture.fake.closed.empty());
  EXPECT_TRUE(fixture.trayMessages.empty());
}

TEST(ConsentNotifier, TrayMessageWhenTheServiceIsAbsent) {
  testing::testApplication();
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  // No fixture is created here, so nothing should own the name; otherwise the fallback wouldn't be
  // reached.
  ASSERT_FALSE(
      QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
  std::vector<std::pair<QString, QString>> trayMessages;
  ConsentNotifier::Seams seams;
  seams.runsFromInstalledBundle = [] { return true; };
  seams.trayMessage = [&](const QString &title, const QString &text) {
    trayMessages.emplace_back(title, text);
    return true;
  };
  ConsentNotifier notifier(seams);
  notifier.post();
  ASSERT_TRUE(testing::runUntil([&] { return trayMessages.size() == 1; }, 10s));
  EXPECT_EQ(trayMessages[0], std::make_pair(QStringLiteral("Tamberlowen"), body));
}

}  // namespace
}  // namespace farhand::platform

#include "consent_notifier_test.moc"
