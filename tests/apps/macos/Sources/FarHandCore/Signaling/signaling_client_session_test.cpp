// The signalling client against the loopback test service: heartbeat bounds, the opening limit and
// close codes, connect refusals, registering with a stored certificate, the session ICE list, and
// the watched Mac's presence fed by the service's pushes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Presence/SignalingPresenceSource.h"
#include "FarHandCore/Protocol/ICEServersPayload.h"
#include "FarHandCore/Protocol/PresencePayload.h"
#include "SignalingTestPeer.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using namespace farhand::signalingtest;
using farhand::testing::runFor;
using farhand::testing::runUntil;

// A text field of the payload of the last frame of the type the service received.
std::optional<std::string> payloadField(const TestService &service, const std::string &type, const char *field) {
  const auto &frames = service.receivedFrames();
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    const auto json = nlohmann::json::parse(frame->text, nullptr, false);
    if (json.is_object() && json.value("type", "") == type) {
      const auto &payload = json.at("payload");
      if (payload.contains(field) && payload.at(field).is_string()) return payload.at(field).get<std::string>();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

TEST_F(SignalingClientTest, AnOutOfRangeHeartbeatIntervalFallsBackToFifteenSeconds) {
  // Each client is greeted with a different out-of-range interval; all of them must heartbeat every
  // 15 s: neither a flood (0, negative) nor a silence of minutes (301).
  struct Heartbeat {
    std::int64_t greeted;
    std::unique_ptr<Peer> peer;
    QElapsedTimer sinceHello;
    std::optional<std::int64_t> firstAfterMs;
    int sent = 0;
  };
  std::array<Heartbeat, 3> cases{Heartbeat{0, {}, {}, {}, 0}, Heartbeat{-5, {}, {}, {}, 0},
                                 Heartbeat{301, {}, {}, {}, 0}};
  for (Heartbeat &c : cases) {
    service.setHeartbeatSec(c.greeted);
    c.peer = std::make_unique<Peer>(service, TolvaneCore::SessionRole::Host);
    c.peer->client.setFrameTracer([&c](const SignalingFrameTrace &trace) {
      if (trace.description() == "recv hello_ok") c.sinceHello.start();
      if (trace.direction == SignalingFrameTrace::Direction::sent && trace.type == "heartbeat") {
        if (!c.firstAfterMs) c.firstAfterMs = c.sinceHello.elapsed();
        ++c.sent;
      }
    });
    ASSERT_TRUE(c.peer->authenticate());
    ASSERT_EQ(c.peer->recorder.lastHello->heartbeatSec, c.greeted);
  }
  ASSERT_TRUE(runUntil(
      [&] { return std::all_of(cases.begin(), cases.end(), [](const Heartbeat &c) { return c.firstAfterMs; }); }, 40s));
  for (const Heartbeat &c : cases) {
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(*c.firstAfterMs, 14'000) << c.greeted;
    EXPECT_EQ(c.sent, 1) << c.greeted;
    EXPECT_TRUE(c.peer->client.state().isAuthenticated());
  }
}

TEST_F(SignalingClientTest, AServerThatNeverAnswersTheOpeningIsGivenUpAfterTheHandshakeTimeout) {
  // Accepts TCP connections and says nothing, so the WebSocket opening never completes.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket *socket = silent.nextPendingConnection())
      held.emplace_back(socket);
  });
  Peer peer(silent.serverPort(), TolvaneCore::SessionRole::Host, /*handshake=*/0.3);
  peer.client.start();
  ASSERT_TRUE(runUntil([&] { return peer.recorder.disconnects.size() >= 2; }, 10s));
  EXPECT_EQ(peer.recorder.disconnects[0], SignalingFailure(SignalingError::timedOut("the connection to open")));
  EXPECT_GE(held.size(), 2u);
  EXPECT_EQ(peer.client.state().kind(), SignalingState::Kind::waitingToRetry);
  peer.client.stop("done");
}

TEST_F(SignalingClientTest, ClosesWithGoingAwayAtStopAndAtTeardown) {
  // A challenge that never comes ends the connection: the client closes it with 1001.
  service.setChallengeMode(TestService::ChallengeMode::suppressed);
  Peer waiting(service, TolvaneCore::SessionRole::Host, /*handshake=*/0.3);
  waiting.client.start();
  ASSERT_TRUE(runUntil([&] { return service.closeCodes().contains(1); }, 10s));
  EXPECT_EQ(service.closeCodes().at(1), 1001);
  waiting.client.stop("done");

  service.setChallengeMode(TestService::ChallengeMode::immediate);
  Peer peer(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(peer.authenticate());
  const int connection = *service.connectionOf(peer.deviceID());
  peer.client.stop("user");
  ASSERT_TRUE(runUntil([&] { return service.closeCodes().contains(connection); }, 5s));
  EXPECT_EQ(service.closeCodes().at(connection), 1001);
}

// A quitting application ends its session and may be gone before the event loop turns again: the
// bye is on its way the moment sendBye returns, even if the client is destroyed right after.
TEST_F(SignalingClientTest, AByeLeavesEvenWhenTheClientGoesAtOnce) {
  auto peer = std::make_unique<Peer>(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(peer->authenticate());
  const std::string session(32, 'a');
  EXPECT_FALSE(peer->client.sendBye(session, "user_ended", true, 2048));
  peer.reset();
  EXPECT_TRUE(runUntil([&] { return payloadField(service, "bye", "reason").has_value(); }, 5s));
  EXPECT_EQ(payloadField(service, "bye", "reason"), std::optional<std::string>("user_ended"));
  EXPECT_EQ(payloadField(service, "bye", "sessionId"), std::optional<std::string>(session));
}

TEST_F(SignalingClientTest, ConnectRequestsRefusedOfflineOrBusyLeaveTheGateOpen) {
  Peer host(service, TolvaneCore::SessionRole::Host);
  Peer controller(service, TolvaneCore::SessionRole::Controller);
  Peer other(service, TolvaneCore::SessionRole::Controller);
  ASSERT_TRUE(host.authenticate());
  ASSERT_TRUE(controller.authenticate());
  ASSERT_TRUE(other.authenticate());
  const std::string hostID = host.deviceID();

  auto granted = await(controller.client.connectRequest(hostID));
  ASSERT_TRUE(std::holds_alternative<SessionGrantPayload>(granted));
  auto busy = await(other.client.connectRequest(hostID));
  ASSERT_TRUE(std::holds_alternative<SignalingFailure>(busy));
  EXPECT_EQ(std::get<SignalingFailure>(busy).serverCode(), "busy");

  host.client.stop("away");
  ASSERT_TRUE(runUntil([&] { return !service.isOnline(hostID); }, 5s));
  auto offline = await(other.client.connectRequest(hostID));
  ASSERT_TRUE(std::holds_alternative<SignalingFailure>(offline));
  EXPECT_EQ(std::get<SignalingFailure>(offline).serverCode(), "offline");

  // Neither refusal closes the gate, asks the pins or ends the connection.
  EXPECT_EQ(other.client.connectAllowedAfter(), std::nullopt);
  EXPECT_EQ(other.pins.calls, 0);
  EXPECT_TRUE(other.client.state().isAuthenticated());
  EXPECT_TRUE(other.recorder.disconnects.empty());
}

TEST_F(SignalingClientTest, RegistersWithAStoredCertificateToKeepItsDeviceID) {
  Peer first(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(first.authenticate());
  const std::string kept = first.deviceID();
  // "hello_ok" carries the certificate of the Device ID, and the client hands it to the identity.
  ASSERT_TRUE(first.identity.storedCertificate);
  EXPECT_FALSE(first.identity.storedCertificate->empty());
  first.client.stop("moving");

  // A new key (as after losing the old one) presenting the Device ID with its certificate keeps it.
  Peer second(service, TolvaneCore::SessionRole::Host);
  second.identity.presentation = std::pair(kept, *first.identity.storedCertificate);
  ASSERT_TRUE(second.authenticate());
  EXPECT_EQ(second.deviceID(), kept);
  EXPECT_EQ(second.identity.lastPresented, kept);
  EXPECT_EQ(payloadField(service, "register", "preferredDeviceId"), kept);
  EXPECT_EQ(payloadField(service, "register", "idCert"), *first.identity.storedCertificate);

  // A certificate that is not the service's does not take an ID another key holds.
  Peer third(service, TolvaneCore::SessionRole::Host);
  third.identity.presentation = std::pair(kept, std::string("AAAA"));
  ASSERT_TRUE(third.authenticate());
  EXPECT_NE(third.deviceID(), kept);
  EXPECT_EQ(third.identity.lastPresented, kept);
  EXPECT_TRUE(second.client.state().isAuthenticated());
}

TEST_F(SignalingClientTest, TheSessionICEListComesFromIceServersAndOutlivesTheConnection) {
  const ICEServerSpec stun{{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt, std::nullopt};
  const ICEServerSpec turn{{"turn:127.0.0.1:3478?transport=udp"}, "user", "secret", 1'900'000'000};
  service.setIceServers({stun, turn});
  service.setTurnServers({turn});
  Peer host(service, TolvaneCore::SessionRole::Host);
  Peer controller(service, TolvaneCore::SessionRole::Controller);
  ASSERT_TRUE(host.authenticate());
  ASSERT_TRUE(controller.authenticate());
  // The greeting's list never carries relay credentials.
  EXPECT_EQ(controller.client.iceServers(), std::vector<ICEServerSpec>{stun});
  EXPECT_FALSE(controller.client.holdsSessionICECredentials());

  auto granted = await(controller.client.connectRequest(host.deviceID()));
  ASSERT_TRUE(std::holds_alternative<SessionGrantPayload>(granted));
  const std::string sessionID = std::get<SessionGrantPayload>(granted).sessionId;
  ASSERT_TRUE(runUntil([&] { return controller.recorder.receivedType("ice_servers"); }, 5s));
  const auto frame = std::find_if(controller.recorder.received.begin(), controller.recorder.received.end(),
                                  [](const Envelope &f) { return f.type == "ice_servers"; });
  const auto pushed = frame->decodePayload<ICEServersPayload>();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->sessionId, sessionID);
  EXPECT_EQ(pushed->iceServers, std::vector<ICEServerSpec>{turn});

  controller.client.adoptSessionICEServers(pushed->iceServers, sessionID);
  EXPECT_EQ(controller.client.iceServers(sessionID), std::vector<ICEServerSpec>{turn});
  EXPECT_EQ(controller.client.iceServers(std::string("another session")), std::vector<ICEServerSpec>{stun});
  EXPECT_EQ(controller.client.iceServers(std::nullopt), std::vector<ICEServerSpec>{stun});
  EXPECT_EQ(controller.client.iceServers(), std::vector<ICEServerSpec>{turn});
  EXPECT_TRUE(controller.client.holdsSessionICECredentials());

  // A lost connection keeps the list; dropping it returns to the greeting's.
  controller.client.simulateSocketLoss();
  ASSERT_TRUE(runUntil([&] { return !controller.recorder.disconnects.empty(); }, 5s));
  ASSERT_TRUE(runUntil([&] { return controller.client.state().isAuthenticated(); }, 10s));
  EXPECT_TRUE(controller.client.holdsSessionICECredentials());
  EXPECT_EQ(controller.client.iceServers(sessionID), std::vector<ICEServerSpec>{turn});
  controller.client.dropSessionICEServers();
  EXPECT_EQ(controller.client.iceServers(sessionID), std::vector<ICEServerSpec>{stun});
  EXPECT_FALSE(controller.client.holdsSessionICECredentials());

  // "renew_ok" carries the credentialed list too; a wrong token is refused.
  auto renewed = await(controller.client.renew(sessionID, std::get<SessionGrantPayload>(granted).sessionToken));
  ASSERT_TRUE(std::holds_alternative<RenewOKPayload>(renewed)) << std::get<SignalingFailure>(renewed).description();
  EXPECT_EQ(std::get<RenewOKPayload>(renewed).iceServers, std::vector<ICEServerSpec>{turn});
  auto refused = await(controller.client.renew(sessionID, "wrong"));
  ASSERT_TRUE(std::holds_alternative<SignalingFailure>(refused));
  EXPECT_EQ(std::get<SignalingFailure>(refused).serverCode(), "bad_token");
}

// Wires a presence source to a client as its owner does: watches go out through the client, the
// pushes about the watched Device ID come back in, and reachability follows the client's state.
class PresenceFeeder : public Recorder {
 public:
  PresenceFeeder(SignalingClient &client, SignalingPresenceSource &source) : source_(source) {
    source.setOnWatch([this, &client](const std::string &deviceID) {
      watched_ = deviceID;
      client.watch(deviceID);
    });
    source.setOnStopWatching([this, &client] {
      if (watched_) client.unwatch(*std::exchange(watched_, std::nullopt));
    });
  }
  void signalingDidReceive(SignalingClient &client, const Envelope &frame) override {
    Recorder::signalingDidReceive(client, frame);
    if (frame.type != "presence") return;
    const auto push = frame.decodePayload<PresencePayload>();
    if (push && push->deviceId == source_.watchedDeviceID()) source_.apply(push->online, push->since);
  }
  void signalingDidChangeState(SignalingClient &client, const SignalingState &state) override {
    Recorder::signalingDidChangeState(client, state);
    source_.setServerReachable(state.isAuthenticated());
  }

 private:
  SignalingPresenceSource &source_;
  std::optional<std::string> watched_;
};

TEST_F(SignalingClientTest, TheWatchedMacsPresenceFollowsTheServicesPushes) {
  Peer host(service, TolvaneCore::SessionRole::Host);
  Peer controller(service, TolvaneCore::SessionRole::Controller);
  SignalingPresenceSource source;
  PresenceFeeder feeder(controller.client, source);
  controller.client.setDelegate(&feeder);
  ASSERT_TRUE(host.authenticate());
  ASSERT_TRUE(controller.authenticate());
  const std::string hostID = host.deviceID();
  const QString formatted = QString::fromStdString(DeviceID::formatted(hostID));

  EXPECT_TRUE(source.serverReachable());
  source.watch(hostID.substr(0, 3) + "-" + hostID.substr(3));
  EXPECT_EQ(controller.client.watchedDeviceIDs(), std::set<std::string>{hostID});
  ASSERT_TRUE(runUntil([&] { return source.state() == PresenceState::online; }, 5s));
  EXPECT_EQ(source.explanation(), formatted + " is online and reachable.");
  ASSERT_TRUE(source.since());

  host.client.stop("away");
  ASSERT_TRUE(runUntil([&] { return source.state() == PresenceState::offline; }, 5s));
  EXPECT_EQ(source.explanation(), formatted + " is not running Tamberlowen, or has no internet.");

  // A lost connection makes the Mac unknown until the re-sent watch brings a new push.
  controller.client.simulateSocketLoss();
  ASSERT_TRUE(runUntil([&] { return !source.serverReachable(); }, 5s));
  EXPECT_EQ(source.state(), PresenceState::unknown);
  ASSERT_TRUE(host.authenticate());
  ASSERT_TRUE(runUntil([&] { return source.state() == PresenceState::online; }, 10s));
  EXPECT_TRUE(source.serverReachable());

  source.stopWatching();
  ASSERT_TRUE(runUntil([&] { return has(controller.traces, "recv unwatch_ok"); }, 5s));
  EXPECT_TRUE(controller.client.watchedDeviceIDs().empty());
  EXPECT_EQ(source.explanation(), "No saved computer to watch.");
  controller.client.setDelegate(nullptr);
}

}  // namespace
}  // namespace farhand
