// The loopback test service, driven by raw WebSocket clients on the same event loop.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <regex>

#include "FarHandCore/Identity/DeviceIDCertificates.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "QtTestLoop.h"
#include "AccountService.h"
#include "SignallingTestClient.h"
#include "SilenceRules.h"
#include "TestService.h"
#include "TolvaneCore/Base64.h"
#include "test_device_key.h"

namespace farhand::testservice {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;

// Runs the service in the test's own process with two devices that stay unconnected until
// connectPair is called. openSession needs connectPair first and fills grant and sessionId. A
// fatal assertion in a helper leaves only that helper, so tests wrap these calls in
// ASSERT_NO_FATAL_FAILURE.
class TestServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sockets need the application's event loop, so the application is obtained before the
    // service listens.
    farhand::testing::testApplication();
    ASSERT_TRUE(service.listen());
  }

  // Connects and authenticates `host` and `controller`.
  void connectPair() {
    host.connectAs(service, "host");
    // A fatal failure inside connectAs returns only from connectAs. Without this check the
    // controller would be connected even though the host had failed.
    ASSERT_FALSE(HasFatalFailure());
    controller.connectAs(service, "controller");
  }

  // The controller asks for a session with the host; keeps the grant once the host has been told.
  void openSession() {
    controller.client->request("connect_req", {{"deviceId", host.deviceId}});
    const auto granted = controller.client->next("connect_ok");
    ASSERT_TRUE(granted);
    grant = nlohmann::json::parse(granted->payload);
    sessionId = grant.at("sessionId");
    // Waiting for the host's notice as well means that both ends know the session before a test
    // relays anything through it.
    ASSERT_TRUE(host.client->next("session_start"));
  }

  // Declared before the devices and so destroyed after them: the clients go away while the service
  // still exists.
  TestService service;
  SignallingDevice host;
  SignallingDevice controller;
  // The parsed connect_ok payload, including the session token. It is null until a session has
  // been granted.
  nlohmann::json grant;
  std::string sessionId;
};

TEST_F(TestServiceTest, ChallengesEveryNewConnection) {
  RawClient client(service.url());
  const auto nonce = client.challengeNonce();
  EXPECT_EQ(nonce.size(), 32u);
  RawClient other(service.url());
  // Devices sign the nonce, so it has to differ between connections, or a signature made for one
  // would also fit another.
  EXPECT_NE(other.challengeNonce(), nonce);
}

TEST_F(TestServiceTest, RegistersAndAuthenticatesASignedDevice) {
  test_support::TestDeviceKey key;
  RawClient client(service.url());
  auto registration = registerPayload(key, client.challengeNonce());
  registration["label"] = "desk";
  const std::string id = client.request("register", registration);
  const auto registered = client.next("register_ok");
  ASSERT_TRUE(registered);
  // A reply carries the id of its request in re, which ties the answer to the question.
  EXPECT_EQ(registered->re, id);
  const auto payload = nlohmann::json::parse(registered->payload);
  const std::string deviceId = payload.at("deviceId");
  // Nine digits without a leading zero, so from 100000000 to 999999999.
  EXPECT_TRUE(std::regex_match(deviceId, std::regex("[1-9][0-9]{8}")));
  EXPECT_FALSE(payload.at("existing").get<bool>());
  EXPECT_TRUE(DeviceIDCertificates::isWellFormed(payload.at("idCert").get<std::string>()));

  // Registering used up the first nonce, so hello signs a second one taken from the same
  // connection.
  auto hello = helloPayload(key, deviceId, client.challengeNonce(), "host");
  hello["pubkey"] = key.compressed();  // the same key in its other accepted form
  client.request("hello", hello);
  const auto helloOK = client.next("hello_ok");
  ASSERT_TRUE(helloOK);
  const auto ok = nlohmann::json::parse(helloOK->payload);
  EXPECT_EQ(ok.at("deviceId"), deviceId);
  EXPECT_EQ(ok.at("heartbeatSec"), 15);
  EXPECT_FALSE(ok.contains("activeSessionId"));
  EXPECT_TRUE(service.isOnline(deviceId));
}

TEST_F(TestServiceTest, RefusesTamperedSignaturesAndUnknownDevices) {
  test_support::TestDeviceKey key;
  RawClient client(service.url());
  auto signature = key.sign(signingMessage("register", client.challengeNonce()));
  // Flipping one bit keeps the signature's length, so it is refused for not verifying rather than
  // for its size.
  signature.back() ^= 1;
  const std::string id =
      client.request("register", {{"pubkey", key.canonical()}, {"sig", TolvaneCore::Base64::encode(signature)}});
  const auto refused = client.next("error");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->re, id);
  EXPECT_EQ(refused->asProtocolError()->serverCode(), "bad_signature");

  // A signature over a nonce already used is refused too: each nonce is single-use.
  RawClient second(service.url());
  const auto nonce = second.challengeNonce();
  // The ID has the right form and the signature is good, but no such device is registered with
  // this service, so the refusal names the device.
  const std::string hello = second.request("hello", helloPayload(key, "123456789", nonce, "host"));
  const auto unknown = second.next("error");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->re, hello);
  EXPECT_EQ(unknown->asProtocolError()->serverCode(), "unknown_device");
  EXPECT_EQ(second.challengeNonce().size(), 32u);  // a fresh challenge, to register with
  // The ID is still unknown, yet the answer changes from unknown_device to bad_signature. The
  // signature is therefore checked against the current challenge before the device is looked up.
  second.request("hello", helloPayload(key, "123456789", nonce, "host"));
  EXPECT_EQ(second.next("error")->asProtocolError()->serverCode(), "bad_signature");
}

TEST_F(TestServiceTest, OpensSessionsAndRelaysPayloadsUnchanged) {
  ASSERT_NO_FATAL_FAILURE(connectPair());

  // The request is written out here instead of calling openSession, because the test needs the
  // request's id and the whole session_start frame, which that helper does not keep.
  const std::string connectId = controller.client->request("connect_req", {{"deviceId", host.deviceId}});
  const auto granted = controller.client->next("connect_ok");
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->re, connectId);
  grant = nlohmann::json::parse(granted->payload);
  sessionId = grant.at("sessionId");
  // 32 lowercase hex digits, which is 128 bits.
  EXPECT_TRUE(std::regex_match(sessionId, std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(grant.at("hostPubkey"), host.key.canonical());
  EXPECT_EQ(grant.at("controllerPubkey"), controller.key.canonical());
  EXPECT_EQ(grant.at("hostDeviceId"), host.deviceId);
  const auto started = host.client->next("session_start");
  ASSERT_TRUE(started);
  // The host asked for nothing, so the frame is a push and has no re.
  EXPECT_FALSE(started->re);
  EXPECT_EQ(nlohmann::json::parse(started->payload).at("sessionId"), sessionId);

  // Payload text with its own spacing and key order arrives exactly as sent.
  const std::string payloadText = "{ \"step\":1, \"sessionId\":\"" + sessionId + "\",\"payload\":\"AAAA\" }";
  // Sent as raw text because building it as a JSON object would lose what is being tested:
  // nlohmann::json sorts keys, so step would move from first to last, and the extra spaces would
  // go.
  controller.client->send("{\"v\":5,\"type\":\"pake\",\"id\":\"c-99\",\"ts\":3,\"payload\":" + payloadText + "}");
  std::string raw;
  const auto relayed = host.client->next("pake", &raw);
  ASSERT_TRUE(relayed);
  // The sender's id, c-99, is not passed on. It has meaning only between the controller and the
  // service.
  EXPECT_FALSE(relayed->id);
  EXPECT_FALSE(relayed->re);
  // The search is in the raw frame, since a parsed one could hide changed spacing. The comma after
  // the payload means that the envelope's other members may follow it.
  EXPECT_NE(raw.find("\"payload\":" + payloadText + ","), std::string::npos) << raw;

  // The host's "hello_ok" now names the open session.
  EXPECT_EQ(service.activeSessionOf(host.deviceId), sessionId);
  // The host already has a session, so a further request is refused, even from the same
  // controller.
  const std::string byeId = controller.client->request("connect_req", {{"deviceId", host.deviceId}});
  EXPECT_EQ(controller.client->next("error")->asProtocolError()->serverCode(), "busy");
  (void)byeId;
}

TEST_F(TestServiceTest, LosesTheNextRelayedFrameOfAType) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  ASSERT_NO_FATAL_FAILURE(openSession());

  // Set after the session is open and before the first pake, and spent by that one frame.
  service.dropNextRelayed("pake");
  const auto pake = [&](const std::string &bytes) {
    controller.client->request("pake", {{"sessionId", sessionId}, {"step", 1}, {"payload", bytes}});
  };
  pake("AAAA");
  controller.client->request(
      "ice", {{"sessionId", sessionId}, {"candidate", "candidate:1 1 udp 2122260223 192.0.2.1 54321 typ host"}});
  pake("BBBB");
  // Frames arrive in order: the "ice" sent between the two "pake" frames proves the first is gone.
  ASSERT_TRUE(host.client->next("ice"));
  // AAAA was dropped, so the first pake to arrive is BBBB, which also shows that the drop does not
  // repeat.
  const auto relayed = host.client->next("pake");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(nlohmann::json::parse(relayed->payload).at("payload"), "BBBB");
}

TEST_F(TestServiceTest, StripsTheMacFromTheNextRelayedSdpOnly) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  ASSERT_NO_FATAL_FAILURE(openSession());

  service.stripMacFromNextSDP();
  const nlohmann::json sdp{{"sessionId", sessionId}, {"sdpType", "offer"}, {"sdp", "v=0"}, {"fp", "F"},
                           {"pubkey", "P"},          {"sig", "S"},         {"mac", "M"}};
  // A candidate in between leaves the hook to the sdp.
  controller.client->request(
      "ice", {{"sessionId", sessionId}, {"candidate", "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host"}});
  controller.client->request("sdp", sdp);
  // The same payload goes out twice, so any difference between the two arrivals comes from the
  // hook: the first lacks its mac, the second is whole.
  controller.client->request("sdp", sdp);

  const auto ice = host.client->next("ice");
  ASSERT_TRUE(ice);
  const auto first = host.client->next("sdp");
  const auto second = host.client->next("sdp");
  ASSERT_TRUE(first && second);
  auto expected = sdp;
  expected.erase("mac");
  // Compared as parsed JSON, so key order and spacing do not count and the missing mac is the one
  // difference allowed.
  EXPECT_EQ(nlohmann::json::parse(first->payload), expected);
  EXPECT_EQ(nlohmann::json::parse(second->payload), sdp);
}

TEST_F(TestServiceTest, ResumesWithTheRightTokenOnly) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  ASSERT_NO_FATAL_FAILURE(openSession());
  const std::string token = grant.at("sessionToken");

  // The session is real and the token wrong, giving bad_token. The next request turns this round,
  // with a real token and an unknown session, giving no_session.
  const std::string wrong = controller.client->request("resume", {{"sessionId", sessionId}, {"sessionToken", "x"}});
  const auto refused = controller.client->next("error");
  EXPECT_EQ(refused->re, wrong);
  EXPECT_EQ(refused->asProtocolError()->serverCode(), "bad_token");
  controller.client->request("resume", {{"sessionId", "0123456789abcdef0123456789abcdef"}, {"sessionToken", token}});
  EXPECT_EQ(controller.client->next("error")->asProtocolError()->serverCode(), "no_session");

  // The right token still works after two refusals, so a failed resume does not spend it.
  controller.client->request("resume", {{"sessionId", sessionId}, {"sessionToken", token}});
  const auto resumed = controller.client->next("resume_ok");
  ASSERT_TRUE(resumed);
  const auto ok = nlohmann::json::parse(resumed->payload);
  // Resuming issues a new token, and the client has to use that one from here on.
  EXPECT_NE(ok.at("sessionToken"), token);
  // The host never disconnected, so the peer counts as attached. The host in turn is told of the
  // resume by a peer_state push.
  EXPECT_TRUE(ok.at("peerAttached").get<bool>());
  EXPECT_EQ(ok.at("role"), "controller");
  EXPECT_TRUE(host.client->next("peer_state"));
  // The old token is spent.
  controller.client->request("renew", {{"sessionId", sessionId}, {"sessionToken", token}});
  EXPECT_EQ(controller.client->next("error")->asProtocolError()->serverCode(), "bad_token");
}

TEST_F(TestServiceTest, PushesPresenceToWatchers) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  RawClient &watcher = *controller.client;
  // Watching yields two frames: the confirmation, then the current presence at once, without
  // waiting for a change.
  watcher.request("watch", {{"deviceId", host.deviceId}});
  ASSERT_TRUE(watcher.next("watch_ok"));
  const auto online = watcher.next("presence");
  ASSERT_TRUE(online);
  EXPECT_TRUE(nlohmann::json::parse(online->payload).at("online").get<bool>());
  // The host closes without any message first, so the offline push comes from the service noticing
  // the closed socket.
  host.client->socket().close();
  const auto offline = watcher.next("presence");
  ASSERT_TRUE(offline);
  EXPECT_FALSE(nlohmann::json::parse(offline->payload).at("online").get<bool>());
}

TEST_F(TestServiceTest, HooksReplaceTheNextReply) {
  // The hook is tied to the reply's type. It is set before registration, yet register_ok passes
  // untouched and the hello_ok after it is replaced.
  service.failNextReply("hello_ok", ErrorPayload{"unavailable", "try later", 5, std::nullopt});
  test_support::TestDeviceKey key;
  RawClient client(service.url());
  client.request("register", registerPayload(key, client.challengeNonce()));
  const std::string deviceId = nlohmann::json::parse(client.next("register_ok")->payload).at("deviceId");
  client.request("hello", helloPayload(key, deviceId, client.challengeNonce(), "host"));
  const auto failed = client.next("error")->asProtocolError();
  EXPECT_EQ(failed->serverCode(), "unavailable");
  EXPECT_EQ(failed->retryAfterSec(), 5);
  // The replaced reply is more than a changed message: the device is not signed in either, so a
  // client has to say hello again.
  EXPECT_FALSE(service.isOnline(deviceId));
}

TEST_F(TestServiceTest, ANewerHelloDisplacesTheOlderConnection) {
  SignallingDevice device;
  device.connectAs(service, "host");
  ASSERT_FALSE(HasFatalFailure());
  // Read before the second connection signs in, because afterwards connectionOf answers with the
  // newer number.
  const int older = *service.connectionOf(device.deviceId);

  RawClient newer(service.url());
  newer.request("hello", helloPayload(device.key, device.deviceId, newer.challengeNonce(), "host"));
  ASSERT_TRUE(newer.next("hello_ok"));
  const auto displaced = device.client->next("error");
  ASSERT_TRUE(displaced);
  // No request of the older connection caused this error, so it has no re.
  EXPECT_FALSE(displaced->re);
  EXPECT_EQ(displaced->asProtocolError()->serverCode(), "displaced");
  // The close follows the error frame and is recorded later, so the test waits for the close code
  // to appear.
  ASSERT_TRUE(runUntil([&] { return service.closeCodes().contains(older); }, 5s));
  EXPECT_NE(service.connectionOf(device.deviceId), older);
  // The older connection's close must not mark the device offline, since the newer one now holds
  // it.
  EXPECT_TRUE(service.isOnline(device.deviceId));
}

TEST_F(TestServiceTest, RefusesConnectRequestsInOrder) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  // Returns the error code of a refused request. If no error frame arrives, the text "no error"
  // makes the comparison fail readably instead of reading an empty optional.
  auto codeFor = [&](SignallingDevice &from, const std::string &target) {
    from.client->request("connect_req", {{"deviceId", target}});
    const auto error = from.client->next("error");
    return error ? error->asProtocolError()->serverCode().value_or("") : std::string("no error");
  };
  // The target is online and known, so the refusal rests on the asker having signed in as a host.
  EXPECT_EQ(codeFor(host, controller.deviceId), "forbidden");
  // While the limit is set, even a request that would otherwise be granted is refused, and the 30
  // comes back as the number of seconds to wait.
  service.setConnectRateLimit(30);
  controller.client->request("connect_req", {{"deviceId", host.deviceId}});
  const auto limited = controller.client->next("error")->asProtocolError();
  EXPECT_EQ(limited->serverCode(), "rate_limited");
  EXPECT_EQ(limited->retryAfterSec(), 30);
  service.setConnectRateLimit(std::nullopt);
  EXPECT_EQ(codeFor(controller, controller.deviceId), "self_connect");
  EXPECT_EQ(codeFor(controller, "999999999"), "unknown_device");
  host.client->socket().close();
  // The service learns of the close through the event loop. Without this wait the request could
  // still find the host online and be granted.
  ASSERT_TRUE(runUntil([&] { return !service.isOnline(host.deviceId); }, 5s));
  EXPECT_EQ(codeFor(controller, host.deviceId), "offline");
}

TEST_F(TestServiceTest, TurnCredentialsTravelOnlyInSessionLists) {
  // Set before the session opens, because the grant and the pushed lists are built from these. The
  // STUN entry has no user name or credential; the TURN entry has both.
  service.setIceServers({{{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt, std::nullopt}});
  service.setTurnServers({{{"turn:127.0.0.1:3478"}, std::string("user"), std::string("pass"), std::nullopt}});
  ASSERT_NO_FATAL_FAILURE(connectPair());
  ASSERT_NO_FATAL_FAILURE(openSession());
  // The grant lists the STUN server alone. Comparing the dumped text also shows that unset fields
  // are left out rather than written as null.
  EXPECT_EQ(grant.at("iceServers").dump(), R"([{"urls":["stun:127.0.0.1:3478"]}])");
  for (SignallingDevice *member : {&host, &controller}) {
    const auto pushed = member->client->next("ice_servers");
    ASSERT_TRUE(pushed);
    const auto servers = nlohmann::json::parse(pushed->payload).at("iceServers");
    EXPECT_EQ(servers.at(0).at("credential"), "pass");
  }
  // The token from the grant has not been used yet, so renew accepts it.
  controller.client->request("renew", {{"sessionId", sessionId}, {"sessionToken", grant.at("sessionToken")}});
  const auto renewed = nlohmann::json::parse(controller.client->next("renew_ok")->payload);
  EXPECT_EQ(renewed.at("iceServers").at(0).at("username"), "user");
}

TEST_F(TestServiceTest, StopsAndResumesListeningOnTheSamePort) {
  RawClient before(service.url());
  ASSERT_EQ(before.challengeNonce().size(), 32u);
  // Kept so that listening again can be checked against it: clients that hold the old URL must be
  // able to come back.
  const auto port = service.port();
  // Only new connections are turned away; those already open are kept.
  service.stopListening();
  EXPECT_FALSE(service.isListening());
  RawClient refused(service.url());
  // Here runUntil is expected to time out: half a second without reaching the connected state
  // counts as refused.
  EXPECT_FALSE(runUntil([&] { return refused.socket().state() == QAbstractSocket::ConnectedState; }, 500ms));
  ASSERT_TRUE(service.listen());
  EXPECT_EQ(service.port(), port);
  RawClient after(service.url());
  EXPECT_EQ(after.challengeNonce().size(), 32u);
  EXPECT_EQ(service.liveConnections().size(), 2u);  // the first connection stayed
}

// Registered devices that no live connection holds are kept up to a bound, the one unheld the
// longest going first; a device a connection holds is never the one forgotten.
TEST_F(TestServiceTest, RegisteredDevicesNoConnectionHoldsAreBoundedTheOldestGoingFirst) {
  // The host connects before any other device and stays connected, so it would be the first to go
  // if age alone decided.
  host.connectAs(service, "host");
  ASSERT_FALSE(HasFatalFailure());
  SignallingDevice left;
  left.connectAs(service, "controller");
  ASSERT_FALSE(HasFatalFailure());
  left.client->socket().close();
  // A device becomes unheld when the service sees its connection end, so the test waits for that
  // before adding others. This makes left the one unheld the longest.
  ASSERT_TRUE(runUntil([&] { return service.liveConnections().size() == 1; }, 5s));
  ASSERT_TRUE(service.isRegistered(left.deviceId));

  const auto preloaded = [](std::size_t i) { return std::to_string(500'000'000 + i); };
  // With left already unheld, adding as many devices as the limit allows makes one too many, so
  // exactly one is forgotten, and it is left.
  for (std::size_t i = 0; i < TestService::idleDevicesLimit; ++i)
    service.preloadDevice(preloaded(i), "key-" + std::to_string(i));
  EXPECT_FALSE(service.isRegistered(left.deviceId));  // unheld the longest
  EXPECT_TRUE(service.isRegistered(host.deviceId));   // held, however old
  EXPECT_TRUE(service.isRegistered(preloaded(0)));

  // Once its connection goes, the host's device is the youngest unheld one.
  host.client->socket().close();
  ASSERT_TRUE(runUntil([&] { return service.liveConnections().empty(); }, 5s));
  EXPECT_TRUE(service.isRegistered(host.deviceId));
  // The host's device is now unheld too, which again makes one too many. The first preloaded
  // device is the oldest and goes; the second stays.
  EXPECT_FALSE(service.isRegistered(preloaded(0)));
  EXPECT_TRUE(service.isRegistered(preloaded(1)));
  // It signs in again with its ID.
  host.client = std::make_unique<RawClient>(service.url());
  // Hello without registering again succeeds only because the service still knows the ID and its
  // key.
  host.client->request("hello", helloPayload(host.key, host.deviceId, host.client->challengeNonce(), "host"));
  EXPECT_TRUE(host.client->next("hello_ok"));
}

// The service keeps the opening and closing times and close codes of its latest closed connections
// only (and of every live one).
TEST(TestServiceRecords, RecordsOfClosedConnectionsAreBounded) {
  farhand::testing::testApplication();
  TestService::Options options;
  // Below the 400 connections opened later, so the bound is passed by 100.
  options.recordedConnections = 300;  // of 4,096 by default
  TestService service(options);
  ASSERT_TRUE(service.listen());
  constexpr std::size_t opened = 400;
  std::size_t closed = 0;
  QObject::connect(&service, &TestService::connectionClosed, [&](int) { ++closed; });
  std::unique_ptr<RawClient> live;
  // The inner loop advances done, so 400 connections run as two batches of 200 and no more than
  // 200 are open at once.
  for (std::size_t done = 0; done < opened;) {
    std::vector<std::unique_ptr<QWebSocket>> batch;
    for (int i = 0; i < 200 && done < opened; ++i, ++done) {
      batch.push_back(std::make_unique<QWebSocket>());
      batch.back()->open(service.url());
    }
    // Each socket must be connected before it is closed, so that the service has seen every one
    // and the count below can be reached.
    ASSERT_TRUE(runUntil(
        [&] {
          return std::ranges::all_of(batch,
                                     [](const auto &one) { return one->state() == QAbstractSocket::ConnectedState; });
        },
        20s));
    for (const auto &one : batch)
      one->close();
    // Both counts run across batches: 200 after the first, 400 after the second.
    ASSERT_TRUE(runUntil([&] { return closed == done; }, 20s)) << closed << " of " << done << " closed";
  }
  live = std::make_unique<RawClient>(service.url());
  ASSERT_TRUE(runUntil([&] { return service.liveConnections().size() == 1; }, 5s));
  const int newest = service.liveConnections().front();
  // 300 closed connections and the live one make 301 records of times. A close code exists only
  // once a connection has closed, so there are at most 300 of those.
  EXPECT_EQ(service.connectionTimes().size(), options.recordedConnections + 1);
  EXPECT_LE(service.closeCodes().size(), options.recordedConnections);
  EXPECT_FALSE(service.connectionTimes().contains(1));
  EXPECT_FALSE(service.closeCodes().contains(1));
  // Numbers follow the order of opening, so this one belongs to the last batch of 200, all of
  // which fits within the 300 kept.
  EXPECT_TRUE(service.connectionTimes().contains(newest - 1));
  EXPECT_TRUE(service.closeCodes().contains(newest - 1));
  EXPECT_TRUE(service.connectionTimes().contains(newest));
}

// An authenticated connection that sends nothing for the silent limit is closed with 1001, whether
// it registered or also said hello, and no sooner; one that keeps its heartbeats stays however long
// it runs, and one that never authenticates is left to its own deadline.
TEST(TestServiceSilence, AnAuthenticatedConnectionSilentForTheLimitIsClosedAndOneThatHeartbeatsStays) {
  farhand::testing::testApplication();
  TestService::Options options;
  options.heartbeatSec = 1;
  // Set explicitly to keep the test short; the limit derived from the heartbeat interval would be
  // at least 45 s.
  options.silentClose = 600ms;
  TestService service(options);
  ASSERT_TRUE(service.listen());
  // The arrival time of each connection's latest frame, in wall-clock milliseconds so that it can
  // be compared with closedAtMs.
  std::map<int, std::int64_t> lastFrameMs;
  QObject::connect(&service, &TestService::frameReceived, [&](int connection, const QString &) {
    lastFrameMs[connection] =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
  });
  // Gives the right number only when called straight after a connection is made, before the next
  // one opens.
  const auto newest = [&] { return service.liveConnections().back(); };

  test_support::TestDeviceKey key;
  RawClient registrant(service.url());
  registrant.request("register", registerPayload(key, registrant.challengeNonce()));
  ASSERT_TRUE(registrant.next("register_ok"));
  const int registrantNumber = newest();
  SignallingDevice silent;
  silent.connectAs(service, "host");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const int silentNumber = newest();
  SignallingDevice beating;
  beating.connectAs(service, "controller");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  int heartbeatsAnswered = 0;
  QObject::connect(&beating.client->socket(), &QWebSocket::textMessageReceived, [&](const QString &text) {
    if (text.contains(QStringLiteral("\"heartbeat_ok\""))) ++heartbeatsAnswered;
  });
  QTimer heartbeats;
  QObject::connect(&heartbeats, &QTimer::timeout,
                   [&] { beating.client->request("heartbeat", nlohmann::json::object()); });
  // A third of the 600 ms limit, so a single late heartbeat does not make the connection count as
  // silent.
  heartbeats.start(200ms);
  // Receives its challenge and never answers it, so it stays unauthenticated and the silence limit
  // does not apply to it.
  RawClient stranger(service.url());
  ASSERT_EQ(stranger.challengeNonce().size(), 32u);

  EXPECT_TRUE(runUntil(
      [&] {
        return registrant.socket().state() == QAbstractSocket::UnconnectedState &&
               silent.client->socket().state() == QAbstractSocket::UnconnectedState;
      },
      10s));
  for (const int number : {registrantNumber, silentNumber}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(service.closeCodes().contains(number));
    EXPECT_EQ(service.closeCodes().at(number), 1001);
    // Empty while a connection is live, hence the check before it is read.
    const auto closedAt = service.connectionTimes().at(number).closedAtMs;
    ASSERT_TRUE(closedAt);
    EXPECT_GE(*closedAt - lastFrameMs.at(number), 600 - 2);  // the clocks' resolution
  }
  EXPECT_EQ(registrant.socket().closeCode(), QWebSocketProtocol::CloseCodeGoingAway);

  // Heartbeating for more than three limits, it stays; the stranger is left to its deadline (20 s).
  EXPECT_TRUE(runUntil([&] { return heartbeatsAnswered >= 10; }, 10s));
  // Ten answers at 200 ms apart take about 2 s, against 1.8 s for three limits.
  EXPECT_EQ(beating.client->socket().state(), QAbstractSocket::ConnectedState);
  EXPECT_TRUE(service.isOnline(beating.deviceId));
  EXPECT_EQ(stranger.socket().state(), QAbstractSocket::ConnectedState);
  heartbeats.stop();
}

// Without a limit set, a connection may be silent for three announced heartbeat intervals and
// never less than 45 s: longer than a client stopped for 25 s stays silent (25 s and one interval).
TEST(TestServiceSilence, TheDefaultLimitOutlastsAClientStoppedForTwentyFiveSeconds) {
  farhand::testing::testApplication();
  struct Case {
    std::int64_t announcedSec;
    std::chrono::seconds limit;
  };
  // Three intervals with a floor of 45 s: 1 gives 3 and is raised to 45, 20 gives 60, 300 gives
  // 900. 0 and 301 lie outside the accepted range; 301 would otherwise give 903, but the limit
  // stays at 45 s.
  const Case cases[] = {{15, 45s}, {1, 45s}, {10, 45s}, {20, 60s}, {300, 900s}, {0, 45s}, {301, 45s}};
  TestService service;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.announcedSec);
    service.setHeartbeatSec(c.announcedSec);
    EXPECT_EQ(service.silentLimit(), c.limit);
    // Taken from the rules and not from the announced number, because the two differ for values
    // out of range: three times 301 s would exceed the 45 s limit.
    const auto interval = SilenceRules::heartbeatInterval(c.announcedSec);
    EXPECT_GT(service.silentLimit(), 25s + interval);
    EXPECT_GE(service.silentLimit(), 3 * interval);
  }
  // An explicit limit replaces the derived one as it stands, zero included, without the 45 s
  // floor.
  service.setSilentClose(0ms);
  EXPECT_EQ(service.silentLimit(), 0ms);
}

TEST(TestServiceProcess, PrintsItsPortAndStopsOnTerm) {
  farhand::testing::testApplication();
  QProcess process;
  process.start(QStringLiteral(TEST_SERVICE_PATH), {QStringLiteral("--print-port")});
  ASSERT_TRUE(process.waitForStarted(10000));
  // Waits for a whole line, so that a port number written only in part is not read.
  ASSERT_TRUE(runUntil([&] { return process.canReadLine(); }, 10s));
  const int port = QString::fromUtf8(process.readLine()).trimmed().toInt();
  // toInt returns 0 for text that is not a number, so this also catches unexpected output.
  ASSERT_GT(port, 0);
  RawClient client(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
  EXPECT_EQ(client.challengeNonce().size(), 32u);
  // Sends SIGTERM on Unix. A process ended by the signal itself would be reported as crashed, so a
  // normal exit with code 0 shows that the service handled it and shut down.
  process.terminate();
  ASSERT_TRUE(runUntil([&] { return process.state() == QProcess::NotRunning; }, 10s));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

// --help states the silence limit and every bound, with the numbers the service uses.
TEST(TestServiceProcess, HelpStatesTheSilenceLimitAndTheBounds) {
  farhand::testing::testApplication();
  QProcess process;
  process.start(QStringLiteral(TEST_SERVICE_PATH), {QStringLiteral("--help")});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  // Line breaks become spaces, so a phrase that the help text wraps over two lines can still be
  // found.
  const auto help = process.readAllStandardOutput().replace('\n', ' ').toStdString();
  const auto says = [&](const std::string &text) { EXPECT_NE(help.find(text), std::string::npos) << text << " in " << help; };
  says("--silent-close-sec");
  says("at least 45");
  // The numbers come from the constants themselves, so changing a bound without the help text
  // following it fails here.
  says(std::to_string(TestService::idleDevicesLimit) + " registered devices no connection holds");
  says(std::to_string(TestService::recordedConnectionsLimit) + " closed connections");
  says(std::to_string(AccountService::rememberedAnswersLimit) + " answers to Idempotency-Keys");
  says(std::to_string(AccountService::codesLimit) + " unused and " + std::to_string(AccountService::usedCodesLimit) +
       " used sign-in codes");
}

}  // namespace
}  // namespace farhand::testservice
