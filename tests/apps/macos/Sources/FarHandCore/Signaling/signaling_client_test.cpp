// The signalling client against the loopback test service, over real WebSockets, in real time with
// shortened timings.
#include <gtest/gtest.h>

#include <QDateTime>
#include <chrono>
#include <memory>

#include "SignalingTestPeer.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using namespace farhand::signalingtest;
using farhand::testing::runFor;
using farhand::testing::runUntil;

// Request ids count up through one client's life of sending: register takes c-1, hello c-2 and the
// first heartbeat c-3, so the expected ids also prove that nothing else was sent in between.
TEST_F(SignalingClientTest, RegistersSaysHelloAndHeartbeats) {
  Peer peer(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(peer.authenticate());
  EXPECT_EQ(peer.identity.registrations, 1);
  EXPECT_EQ(peer.identity.lastPresented, std::nullopt);
  EXPECT_EQ(peer.deviceID(), peer.identity.id);
  // The traces are indexed below, so too few of them must end the test here instead of reading
  // past the end.
  ASSERT_GE(peer.traces.size(), 4u);
  EXPECT_EQ(peer.traces[0], "recv challenge");
  EXPECT_EQ(peer.traces[1], "sent register c-1");
  EXPECT_EQ(peer.traces[2], "recv register_ok");
  EXPECT_TRUE(has(peer.traces, "sent hello c-2"));
  const std::vector<std::string> expected{"state connecting", "state authenticating",
                                          "state authenticated " + peer.deviceID(), "authenticated"};
  EXPECT_EQ(peer.recorder.events, expected);

  // Heartbeats follow at the interval "hello_ok" named (1 s), not at once.
  EXPECT_FALSE(has(peer.traces, "sent heartbeat c-3"));
  // Waiting for the second heartbeat, due after about 2 s, leaves the first a whole interval to be
  // answered before the reply is checked.
  ASSERT_TRUE(runUntil([&] { return has(peer.traces, "sent heartbeat c-4"); }, 5s));
  EXPECT_TRUE(peer.recorder.receivedType("heartbeat_ok"));

  // A registered device goes straight to hello on the next connection.
  peer.client.stop("bye");
  EXPECT_EQ(peer.client.state(), SignalingState::stopped("bye"));
  // The first connection left "sent register c-1" in the traces, which would make the search for a
  // registration below find the old one.
  peer.traces.clear();
  ASSERT_TRUE(peer.authenticate());
  EXPECT_FALSE(std::any_of(peer.traces.begin(), peer.traces.end(),
                           [](const std::string &t) { return t.starts_with("sent register"); }));
  EXPECT_EQ(peer.identity.registrations, 1);
}

TEST_F(SignalingClientTest, RegistersAgainAfterUnknownDeviceAndTakesAnEarlyChallenge) {
  service.setChallengeBeforeRegisterOK(true);
  Peer peer(service, TolvaneCore::SessionRole::Controller);
  // The identity claims a registration that this service never made, so the client opens with
  // hello as c-1, is refused, and registers as c-2. The count of one registration is that second
  // step.
  peer.identity.registered = true;
  peer.identity.id = "123456789";
  ASSERT_TRUE(peer.authenticate());
  EXPECT_EQ(peer.identity.registrations, 1);
  // The re-registration asks for the Device ID it presented, with no certificate.
  EXPECT_EQ(peer.identity.lastPresented, std::nullopt);
  EXPECT_TRUE(has(peer.traces, "sent register c-2"));
}

TEST_F(SignalingClientTest, DisplacedOnHelloStopsForGood) {
  // The error takes the place of the reply to hello. Being displaced there ends in the stopped
  // state with a fixed sentence, not in a retry.
  service.failNextReply("hello_ok", ErrorPayload{"displaced", "elsewhere", std::nullopt, std::nullopt});
  Peer peer(service, TolvaneCore::SessionRole::Host);
  peer.client.start();
  ASSERT_TRUE(runUntil([&] { return peer.client.state().kind() == SignalingState::Kind::stopped; }, 10s));
  EXPECT_EQ(peer.client.state().text(), SignalingClient::displacedSentence);
  ASSERT_EQ(peer.recorder.disconnects.size(), 1u);
  EXPECT_TRUE(peer.recorder.disconnects[0].isDisplaced());
  // After a displacement start() alone must not reconnect, or two clients with one identity could
  // keep pushing each other out. The 300 ms give a wrongly started connection time to show itself
  // as a changed state.
  peer.client.start();  // nothing happens
  runFor(300ms);
  EXPECT_EQ(peer.client.state().kind(), SignalingState::Kind::stopped);
  // An explicit stop() replaces the displaced ending, and after it the same client can connect
  // again.
  peer.client.stop("again");
  ASSERT_TRUE(peer.authenticate());
}

// The same "displaced" code that stops the client when it answers hello only costs it the
// connection when it arrives unasked on an authenticated link.
TEST_F(SignalingClientTest, UnsolicitedDisplacedClosesNormallyAndReconnects) {
  Peer peer(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(peer.authenticate());
  const int first = *service.connectionOf(peer.deviceID());
  service.pushText(first, *Envelope::encodeObject("error", std::nullopt, std::nullopt, 1,
                                                  {{"code", "displaced"}, {"message", "elsewhere"}}));
  ASSERT_TRUE(runUntil([&] { return service.closeCodes().contains(first); }, 5s));
  // 1000 is the WebSocket code for a normal closure, so the client closed the socket properly
  // instead of dropping it.
  EXPECT_EQ(service.closeCodes().at(first), 1000);
  EXPECT_TRUE(peer.recorder.receivedType("error"));
  ASSERT_TRUE(runUntil(
      [&] {
        // While the service has no connection for the device, value_or(first) yields the old
        // number and the wait goes on. The state is checked too, because the service can know the
        // new connection before the client has finished authenticating.
        return service.connectionOf(peer.identity.id).value_or(first) != first && peer.client.state().isAuthenticated();
      },
      10s));
}

TEST_F(SignalingClientTest, RetryAfterFloorsTheNextDelay) {
  // The 2 is the retry-after in seconds. It has to win over the client's own back-off, which in
  // these tests starts far lower, at about 0.05 s.
  service.failNextReply("register_ok", ErrorPayload{"bad_signature", "no", 2, std::nullopt});
  Peer peer(service, TolvaneCore::SessionRole::Host);
  peer.client.start();
  ASSERT_TRUE(runUntil([&] { return peer.client.state().kind() == SignalingState::Kind::waitingToRetry; }, 10s));
  EXPECT_GE(peer.client.state().delay(), 2.0);
  EXPECT_EQ(peer.recorder.disconnects.at(0).serverCode(), "bad_signature");
  // Only one reply was set to fail, so the next attempt, made without another start(), gets
  // through.
  ASSERT_TRUE(runUntil([&] { return peer.client.state().isAuthenticated(); }, 10s));
}

TEST_F(SignalingClientTest, ASuppressedChallengeTimesOutAndRetriesWithGrowingDelays) {
  service.setChallengeMode(TestService::ChallengeMode::suppressed);
  Peer peer(service, TolvaneCore::SessionRole::Host, /*handshake=*/0.3);
  // A random value of 0.5 is the middle of the jitter range and leaves each delay unchanged, which
  // makes the exact doubling 0.05, 0.1, 0.2 testable.
  peer.client.setRandom([] { return 0.5; });
  peer.client.start();
  // Three failures take three handshake timeouts of 0.3 s and the two waits between them, about
  // 1.05 s, well within the limit.
  ASSERT_TRUE(runUntil([&] { return peer.recorder.disconnects.size() >= 3; }, 10s));
  EXPECT_EQ(peer.recorder.disconnects[0], SignalingFailure(SignalingError::timedOut("challenge")));
  std::vector<double> delays;
  for (const auto &state : peer.recorder.states)
    if (state.kind() == SignalingState::Kind::waitingToRetry) delays.push_back(state.delay());
  ASSERT_GE(delays.size(), 3u);
  EXPECT_DOUBLE_EQ(delays[0], 0.05);
  EXPECT_DOUBLE_EQ(delays[1], 0.1);
  EXPECT_DOUBLE_EQ(delays[2], 0.2);
  // Every ending: disconnect first, then the retry state.
  const auto &events = peer.recorder.events;
  const auto at = std::find(events.begin(), events.end(), "disconnected");
  ASSERT_NE(at, events.end());
  // The assertion on the line above matters here: stepping past end() would be undefined if no
  // disconnect had been recorded.
  EXPECT_TRUE((at + 1)->starts_with("state waitingToRetry"));
  peer.client.stop("done");
}

TEST_F(SignalingClientTest, AnUnreachableServiceIsRetried) {
  service.stopListening();
  Peer peer(service, TolvaneCore::SessionRole::Host, 0.5);
  peer.client.start();
  // A second disconnect can only come from a second attempt, so it proves the retry without
  // looking at the timers.
  ASSERT_TRUE(runUntil([&] { return peer.recorder.disconnects.size() >= 2; }, 10s));
  // Between attempts a request is refused at once. It is not queued for the next connection.
  EXPECT_EQ(await(peer.client.refreshCode()), SignalingFailure(SignalingError::notConnected()));
  // Nothing calls start() again; the client's own retry has to find the service once it listens.
  ASSERT_TRUE(service.listen());
  ASSERT_TRUE(runUntil([&] { return peer.client.state().isAuthenticated(); }, 10s));
}

TEST_F(SignalingClientTest, WatchesConnectsAndRelaysBetweenTwoClients) {
  Peer host(service, TolvaneCore::SessionRole::Host);
  Peer controller(service, TolvaneCore::SessionRole::Controller);
  ASSERT_TRUE(host.authenticate());
  // A watch before authentication is only remembered, then announced after "hello_ok".
  EXPECT_EQ(await(controller.client.watch(host.deviceID().substr(0, 3) + " " + host.deviceID().substr(3))),
            std::nullopt);
  // "12" is no Device ID. It is ignored without an error, and the set below holds just the host's
  // ID, stored without the space it was given with.
  EXPECT_EQ(await(controller.client.watch("12")), std::nullopt);
  EXPECT_EQ(controller.client.watchedDeviceIDs(), std::set<std::string>{host.deviceID()});
  ASSERT_TRUE(controller.authenticate());
  ASSERT_TRUE(runUntil([&] { return controller.recorder.receivedType("presence"); }, 5s));
  EXPECT_EQ(await(controller.client.unwatch(host.deviceID())), std::nullopt);

  auto granted = await(controller.client.connectRequest(host.deviceID()));
  ASSERT_TRUE(std::holds_alternative<SessionGrantPayload>(granted))
      << std::get<SignalingFailure>(granted).description();
  const auto grant = std::get<SessionGrantPayload>(granted);
  // The grant went through the pin check once before connectRequest() handed it back.
  EXPECT_EQ(controller.pins.calls, 1);
  // The host must know the session before frames are relayed to it, so the test waits for its
  // "session_start" first.
  ASSERT_TRUE(runUntil([&] { return host.recorder.receivedType("session_start"); }, 5s));

  // Relayed frames reach the other side's delegate.
  EXPECT_EQ(controller.client.sendPake(grant.sessionId, {1, "AAAA"}), std::nullopt);
  EXPECT_TRUE(runUntil([&] { return host.recorder.receivedType("pake"); }, 5s));
  EXPECT_EQ(controller.client.sendICE(grant.sessionId, "candidate:1 1 udp 2122252543 192.0.2.1 54321 typ host",
                                      std::string("0"), 0),
            std::nullopt);
  EXPECT_TRUE(runUntil([&] { return host.recorder.receivedType("ice"); }, 5s));
  // This frame travels the other way, from host to controller, so the relay is covered in both
  // directions.
  EXPECT_EQ(host.client.sendSDP(grant.sessionId, "answer", "v=0", false, std::nullopt), std::nullopt);
  EXPECT_TRUE(runUntil([&] { return controller.recorder.receivedType("sdp"); }, 5s));

  // Resume: a bad token is refused with the service's code; the right one succeeds.
  auto refused = await(controller.client.resume(grant.sessionId, "wrong"));
  ASSERT_TRUE(std::holds_alternative<SignalingFailure>(refused));
  EXPECT_EQ(std::get<SignalingFailure>(refused).serverCode(), "bad_token");
  auto resumed = await(controller.client.resume(grant.sessionId, grant.sessionToken));
  ASSERT_TRUE(std::holds_alternative<ResumeOKPayload>(resumed));
  // Renewal presents the token that the resume returned, not the one from the grant: each step
  // hands on the token for the next.
  auto renewed = await(controller.client.renew(grant.sessionId, std::get<ResumeOKPayload>(resumed).sessionToken));
  EXPECT_TRUE(std::holds_alternative<RenewOKPayload>(renewed));

  EXPECT_EQ(controller.client.sendBye(grant.sessionId, Wire::ByeReason::userEnded), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return host.recorder.receivedType("bye"); }, 5s));
}

// The gate is driven by the time passed in, so one fixed `now` stands for the whole story and no
// real waiting is needed. A refusal with 30 s closes it until now + 30: at now + 10 there are 20 s
// left, at now + 31 it is open.
TEST_F(SignalingClientTest, ConnectRequestsObeyTheGateAndThePins) {
  Peer host(service, TolvaneCore::SessionRole::Host);
  Peer controller(service, TolvaneCore::SessionRole::Controller);
  ASSERT_TRUE(host.authenticate());
  ASSERT_TRUE(controller.authenticate());

  service.setConnectRateLimit(30);
  const auto now = ConnectRateGate::Clock::now();
  auto limited = await(controller.client.connectRequest(host.deviceID(), now));
  EXPECT_EQ(std::get<SignalingFailure>(limited).serverCode(), "rate_limited");
  // With the service's limit lifted, a refusal of the next request can only come from the client's
  // own gate.
  service.setConnectRateLimit(std::nullopt);
  auto local = await(controller.client.connectRequest(host.deviceID(), now + std::chrono::seconds(10)));
  const auto *localError = std::get<SignalingFailure>(local).wireError();
  ASSERT_TRUE(localError);
  EXPECT_EQ(localError->retryAfterSec(), 20);
  EXPECT_EQ(localError->serverMessage(), "waiting before the next connect request");

  // After the gate's time a changed host key ends the grant with "bye" "peer_auth_failed".
  controller.pins.refusal = WireError::protocolError("host_key_changed", "changed");
  // This request does reach the service and is granted. The refusal comes from the pin check
  // afterwards, which is why the host already has a session that needs a "bye".
  auto pinned = await(controller.client.connectRequest(host.deviceID(), now + std::chrono::seconds(31)));
  EXPECT_EQ(std::get<SignalingFailure>(pinned).serverCode(), "host_key_changed");
  ASSERT_TRUE(runUntil([&] { return host.recorder.receivedType("bye"); }, 5s));
  const auto bye = std::find_if(host.recorder.received.begin(), host.recorder.received.end(),
                                [](const Envelope &f) { return f.type == "bye"; });
  EXPECT_EQ(nlohmann::json::parse(bye->payload).at("reason"), "peer_auth_failed");
}

TEST_F(SignalingClientTest, RequestsTimeOutFailOnStopAndLateRepliesGoToTheDelegate) {
  Peer peer(service, TolvaneCore::SessionRole::Host, 5, /*request=*/0.3);
  ASSERT_TRUE(peer.authenticate());
  // The reply comes after 800 ms but the request gives up after 300 ms. By then no one waits for
  // it, so it is passed to the delegate like an unsolicited frame.
  service.delayNextReply("refresh_code_ok", 800);
  EXPECT_EQ(await(peer.client.refreshCode()), SignalingFailure(SignalingError::timedOut("refresh_code")));
  ASSERT_TRUE(runUntil([&] { return peer.recorder.receivedType("refresh_code_ok"); }, 5s));

  // Garbage is dropped, a binary frame is routed like text, an oversize one ends the connection.
  const int connection = *service.connectionOf(peer.deviceID());
  service.pushText(connection, "not json at all");
  service.pushBinary(connection, QByteArray("{\"v\":5,\"type\":\"presence\",\"payload\":{}}"));
  runFor(200ms);
  EXPECT_TRUE(peer.client.state().isAuthenticated());
  EXPECT_TRUE(peer.recorder.receivedType("presence"));
  // Unparsable text was just shown to be harmless to the link, so it is the length, ten bytes over
  // the maximum, that ends the connection here.
  service.pushText(connection, std::string(SignalingClient::maximumMessageBytes + 10, 'x'));
  // The disconnect is awaited first, because the old connection still counts as authenticated
  // until it ends and would satisfy the next wait at once.
  ASSERT_TRUE(runUntil([&] { return !peer.recorder.disconnects.empty(); }, 5s));
  ASSERT_TRUE(runUntil([&] { return peer.client.state().isAuthenticated(); }, 10s));

  // Stop while a request waits: it fails "closed locally", and no disconnect follows.
  service.dropNextReply("refresh_code_ok");
  auto pending = peer.client.refreshCode();
  // The oversize frame has already added a disconnect, so the later check compares with this count
  // and not with zero.
  const auto disconnects = peer.recorder.disconnects.size();
  peer.client.stop("user");
  EXPECT_EQ(QCoro::waitFor(pending), SignalingFailure(SignalingError::socketClosed("closed locally")));
  runFor(200ms);
  EXPECT_EQ(peer.recorder.disconnects.size(), disconnects);
  EXPECT_EQ(peer.client.state(), SignalingState::stopped("user"));
}

// A probe is a heartbeat whose reply is awaited: answered by the service's "heartbeat_ok" (or its
// "error"), timed out when the service holds its reply back, and failed at once without a link.
TEST_F(SignalingClientTest, AProbeSaysWhetherTheServiceAnswers) {
  service.setHeartbeatSec(300);  // no regular heartbeat takes a reply meant for a probe
  Peer peer(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(peer.authenticate());
  EXPECT_EQ(await(peer.client.probe(5)), std::nullopt);
  service.failNextReply("heartbeat_ok", ErrorPayload{"internal_error", "busy", std::nullopt, std::nullopt});
  EXPECT_EQ(await(peer.client.probe(5)), std::nullopt) << "an error reply is an answer too";
  service.dropNextReply("heartbeat_ok");
  // The dropped reply leaves the probe to its own 0.3 s limit. The error names "heartbeat", the
  // message that was sent, not the probe.
  EXPECT_EQ(await(peer.client.probe(0.3)), SignalingFailure(SignalingError::timedOut("heartbeat")));
  peer.client.stop("user");
  EXPECT_EQ(await(peer.client.probe(5)), SignalingFailure(SignalingError::notConnected()));
}

// Waits for a refresh of `client`, noting whether it went on while `destroying` was set.
QCoro::Task<> awaitRefresh(SignalingClient &client, OptionalError<SignalingFailure> &outcome, bool &resumed,
                           const bool &destroying, bool &resumedWhileDestroying) {
  // The client may be gone when this returns. Nothing after this line may touch `client`; only the
  // caller's flags and outcome are used, and they must outlive this coroutine.
  outcome = co_await client.refreshCode();
  resumed = true;
  // The flag is copied at the moment of resuming, since the test clears it again right after the
  // destructor.
  resumedWhileDestroying = destroying;
}

TEST_F(SignalingClientTest, DestroyingTheClientFailsItsWaitersWhoGoOnOnlyAfterwards) {
  auto peer = std::make_unique<Peer>(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(peer->authenticate());
  service.dropNextReply("refresh_code_ok");
  OptionalError<SignalingFailure> outcome;
  bool resumed = false;
  bool destroying = false;
  bool resumedWhileDestroying = false;
  // A QCoro task runs at once up to its first suspension, so the request is already waiting when
  // the peer is destroyed.
  auto waiting = awaitRefresh(peer->client, outcome, resumed, destroying, resumedWhileDestroying);
  destroying = true;
  peer.reset();
  destroying = false;
  EXPECT_FALSE(resumed) << "the waiter went on inside the destructor";
  // The failed waiter is resumed from the event loop, so it needs the loop to run before it can go
  // on. Resuming it inside the destructor would run its code against a half-destroyed client.
  ASSERT_TRUE(runUntil([&] { return resumed; }, 5s));
  EXPECT_FALSE(resumedWhileDestroying);
  EXPECT_EQ(outcome, SignalingFailure(SignalingError::socketClosed("closed locally")));
}

TEST_F(SignalingClientTest, APendingAccessCodeIsAnnouncedAfterReconnecting) {
  Peer peer(service, TolvaneCore::SessionRole::Host);
  ASSERT_TRUE(peer.authenticate());
  EXPECT_FALSE(await(peer.client.accessCodeDidChange(peer.deviceID())).has_value());
  peer.identity.pendingAnnouncement = true;
  // The socket is lost without a stop(), so the client reconnects by itself, and the announcement
  // still pending has to go out on the new connection and clear its flag.
  peer.client.simulateSocketLoss();
  ASSERT_TRUE(runUntil([&] { return peer.identity.announcements == 1; }, 10s));
  EXPECT_FALSE(peer.identity.pendingAnnouncement);
  EXPECT_TRUE(peer.client.state().isAuthenticated());
}

}  // namespace
}  // namespace farhand
