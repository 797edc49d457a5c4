// Two session coordinators, a host and a controller, against each other through a scripted relay
// on controlled clocks: the access-code exchange with its guess ledger and step time-out, and the
// host's consent prompt with the controller's description and candidates held until it is answered,
// and a peer connection that cannot set up its video ending the session on both sides at once.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CoordinatorTestRig.h"
#include "FakeRelay.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Transport/SDPOfferTie.h"
#include "StageSessionParts.h"
#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneCore/GuessLedger.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CoordinatorTestRig;
using testing::FakeRelay;
using testing::ManualCoordinatorClock;
using testing::settle;
using TolvaneCore::ConsentOutcome;
using TolvaneCore::CoreDate;
using TolvaneCore::CoreSeconds;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;
namespace event = coordinator_event;

// The secret store prunes the guess counters against the system clock, so both clocks start now
// (in whole milliseconds, as the state machine keeps time).
const CoreDate start = TolvaneCore::coreDate(
    TolvaneCore::coreMilliseconds(std::chrono::time_point_cast<CoreSeconds>(std::chrono::system_clock::now())));

// Descriptions as a real connection makes them: they carry their DTLS fingerprint.
std::string description(const std::string &fingerprint) {
  return "v=0\r\na=fingerprint:sha-256 " + fingerprint +
         "\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\n";
}

// The index makes each candidate unique, so tests can compare lists by text and order. For
// example, candidate(2) has foundation 2 and port 40002.
std::string candidate(int index) {
  return "candidate:" + std::to_string(index) + " 1 udp 2122260223 192.0.2.1 " + std::to_string(40000 + index) +
         " typ host";
}

// One installation: an identity of its own in a temporary developer folder over in-memory secrets,
// and its coordinator over one end of the relay.
struct Installation {
  // The identity exists from here on, before build makes a coordinator, so a test can read the
  // access code, Device ID and key or change stored secrets first.
  Installation() {
    testing::testApplication();
    identity = std::make_unique<IdentityStore>(IdentityFileStore(folder.path().toStdString()), deviceKeys,
                                               SecretStore(secretBlobs), true);
  }
  // The coordinator's event callback writes into events, which is declared after it and would be
  // destroyed before it. Resetting the coordinator here keeps the vector and the fakes alive until
  // it is gone, and the event loop then gets a turn for what it left queued.
  ~Installation() {
    coordinator.reset();
    settle();
  }

  // Fills the seams with fakes and makes the coordinator over them. The caller chooses the
  // signaling, here one end of the relay; connections, pasteboard and clipboard secrets stay
  // members, so tests can script and inspect them.
  void build(SessionRole role, std::unique_ptr<CoordinatorSignaling> signaling) {
    auto manualClock = std::make_unique<ManualCoordinatorClock>(start);
    // Remembers the clock before its ownership moves into the seams. The pointer is how tests move
    // time, and it is good only while the coordinator is there.
    clock = manualClock.get();
    CoordinatorSeams seams;
    seams.signaling = std::move(signaling);
    seams.clock = std::move(manualClock);
    seams.eventSink = std::make_unique<RecordingEventSink>();
    seams.peerSessions = std::make_unique<ConnectionPeerSessionFactory>(connections);
    seams.displayTarget = InputDisplayTarget{{0, 0, 1920, 1080}};
    seams.cursorSource = std::make_unique<platform::FakeSystemCursorSource>();
    seams.pasteboard = &pasteboard;
    seams.clipboardSecrets = &clipboardSecrets;
    coordinator = std::make_unique<SessionCoordinator>(*identity, role, CoordinatorTestRig::testConfig(),
                                                       CaptureSourceKind::synthetic, std::move(seams));
    // Set right after construction and before start(), so the events of the whole run are
    // recorded.
    coordinator->setOnEvent([this](const CoordinatorEvent &event) { events.push_back(event); });
  }

  // Picks one kind of event out of the variant list, in the order they happened. The result is a
  // copy taken at the time of the call, so events that come later need a new call.
  template <typename Event>
  std::vector<Event> eventsOf() const {
    std::vector<Event> found;
    for (const auto &event : events)
      if (const auto *match = std::get_if<Event>(&event)) found.push_back(*match);
    return found;
  }
  SessionCoordinatorProbe probe() { return SessionCoordinatorProbe(*coordinator); }
  const SecretStore &secrets() const { return identity->secrets(); }
  std::string key() const { return identity->publicKeyBase64(); }

  QTemporaryDir folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::shared_ptr<InMemorySecretStore> secretBlobs = std::make_shared<InMemorySecretStore>();
  std::unique_ptr<IdentityStore> identity;
  platform::FakePeerConnectionFactory connections;
  platform::FakePasteboard pasteboard;
  ClipboardSecrets clipboardSecrets;
  ManualCoordinatorClock *clock = nullptr;
  std::unique_ptr<SessionCoordinator> coordinator;
  std::vector<CoordinatorEvent> events;
};

// A host and a controller joined by one relay. SetUp builds both coordinators but starts neither,
// which leaves a test room to require consent, lose a frame or change stored secrets before
// connectWith runs the exchange.
class ExchangeAndConsent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The relay needs each side's Device ID and public key, and it has to exist before build,
    // which takes its endpoints.
    relay = std::make_unique<FakeRelay>(FakeRelay::Member{host.identity->deviceID(), host.key()},
                                        FakeRelay::Member{controller.identity->deviceID(), controller.key()});
    // As the signalling client does with every "connect_ok".
    relay->admitGrant = [this](const SessionGrantPayload &grant) {
      return controller.identity->hostKeyPins().admit(grant);
    };
    // The controller makes the offer and the host the answer, so each side's connections get the
    // one description their role needs. A test that replaces onCreate loses this script unless it
    // sets the description again or calls the old function.
    host.connections.onCreate = [](platform::FakePeerConnection &connection) {
      connection.answerSdp = description("A5:5A");
    };
    controller.connections.onCreate = [](platform::FakePeerConnection &connection) {
      connection.offerSdp = description("0F:FE");
    };
    host.build(SessionRole::Host, relay->takeHostEndpoint());
    controller.build(SessionRole::Controller, relay->takeControllerEndpoint());
  }

  // Starts both coordinators and lets the controller connect with that code.
  void connectWith(const std::string &accessCode) {
    // The exchange runs as far as it can without time passing: no clock moves here. The assertions
    // leave just this helper when they fail, and the calling test carries on with its own checks.
    host.coordinator->start();
    controller.coordinator->start();
    settle();
    ASSERT_TRUE(controller.coordinator->signalingState().isAuthenticated());
    const auto refusal = testing::runTask(controller.coordinator->connect(host.identity->deviceID(), accessCode));
    // Two optionals are nested: the outer one is empty when the task did not finish, the inner one
    // holds a refusal when connect turned the request down.
    ASSERT_TRUE(refusal.has_value());
    ASSERT_FALSE(*refusal);
    settle();
  }

  // Moves both clocks on in steps of the ticker, running what falls due after each.
  void advance(CoreSeconds total) {
    // Moves in quarter seconds and lets the event loop run after each, so timers fall due in their
    // real order on both sides. A total that is not a multiple is rounded up: 300 ms moves the
    // clocks by 500 ms. A quarter is exact in binary, so the sum does not drift.
    for (CoreSeconds moved{0}; moved < total; moved += 250ms) {
      host.clock->advance(250ms);
      controller.clock->advance(250ms);
      settle();
    }
  }

  // Reads both guess counters from the host's store at each call: the one kept for this
  // controller's key and the one for the host as a whole. A ledger read earlier does not follow
  // later changes, so tests read it again after the action they check.
  TolvaneCore::GuessLedger hostLedger() const {
    return TolvaneCore::GuessLedger(
        host.secrets().guessCounter(TolvaneCore::DevicePublicKey::canonical(controller.key())),
        host.secrets().guessCounter(std::string(TolvaneCore::GuessLedger::hostKey)));
  }
  // The list is optional in the stored counter; an absent one counts as no failures.
  static std::size_t failureTimes(const TolvaneCore::GuessCounter &counter) {
    return counter.failureTimesMs ? counter.failureTimesMs->size() : 0;
  }

  Installation host;
  Installation controller;
  std::unique_ptr<FakeRelay> relay;
};

// Reduces the exchange to pairs of step number and direction, in the order this side saw them. A
// step that was sent but lost appears on the sender's list and is missing from the receiver's.
std::vector<std::pair<int, bool>> steps(const Installation &side) {
  std::vector<std::pair<int, bool>> seen;
  for (const auto &pake : side.eventsOf<event::Pake>())
    seen.emplace_back(pake.step, pake.outgoing);
  return seen;
}

TEST_F(ExchangeAndConsent, TheRightCodeIsProvedInThreeSteps) {
  connectWith(host.identity->accessCode());

  // The controller opens the exchange, so steps 1 and 3 are its own and step 2 is the host's
  // answer. The host's list is the same with the directions turned round.
  EXPECT_EQ(steps(controller), (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {3, true}}));
  EXPECT_EQ(steps(host), (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, false}}));
  ASSERT_EQ(controller.eventsOf<event::PakeCompleted>().size(), 1u);
  ASSERT_EQ(host.eventsOf<event::PakeCompleted>().size(), 1u);
  EXPECT_EQ(controller.eventsOf<event::PakeCompleted>()[0].peerPubkey, host.key());
  EXPECT_EQ(host.eventsOf<event::PakeCompleted>()[0].peerPubkey, controller.key());
  // The proved key is also what each coordinator now expects from its peer, so it is compared with
  // the other side's real key and not merely with the event.
  EXPECT_EQ(controller.coordinator->expectedPeerPublicKey(), host.key());
  EXPECT_EQ(host.coordinator->expectedPeerPublicKey(), controller.key());
  EXPECT_TRUE(controller.probe().pakeComplete());
  EXPECT_TRUE(host.probe().pakeComplete());
  EXPECT_TRUE(controller.eventsOf<event::PakeFailed>().empty());
  EXPECT_TRUE(host.eventsOf<event::PakeFailed>().empty());

  // The guess the host charged before step 2 went out was given back, and the host's key is pinned.
  const auto ledger = hostLedger();
  EXPECT_EQ(ledger.controller.failures, 0);
  EXPECT_EQ(failureTimes(ledger.host), 0u);
  EXPECT_EQ(controller.secrets().hostKeyPins().count(host.identity->deviceID()), 1u);
  // Without "remember" no code is kept; without consent both sides go on to the peer connection.
  EXPECT_EQ(controller.secrets().peerCode(host.identity->deviceID()), std::nullopt);
  EXPECT_TRUE(host.probe().machine().peerStarted());
  EXPECT_TRUE(controller.probe().machine().peerStarted());

  // Step timers stopped with success: nothing fails later. (One jump: the host is streaming by now.)
  host.clock->advance(12s);
  // Twelve seconds is beyond the ten-second step time-out, so a timer left running on either side
  // would have fired by the time the loop settles.
  controller.clock->advance(12s);
  settle();
  EXPECT_TRUE(host.eventsOf<event::PakeFailed>().empty());
  EXPECT_TRUE(relay->byeReasons(true).empty());
}

// The controller finds the mismatch when the host's step 2 arrives, so it reports the wrong code
// and sends the bye, and the host learns of it from that bye. The host had charged the guess
// before step 2 left, and nothing gives it back.
TEST_F(ExchangeAndConsent, AWrongCodeTellsTheControllerAndKeepsTheHostsGuessCharged) {
  // The host's own code with its last symbol changed to another valid one.
  std::string wrong = host.identity->accessCode();
  // Gives a code that is sure to differ: one that ends in 2 now ends in 3, and one with another
  // ending now ends in 2. The length stays the same.
  wrong.back() = wrong.back() == '2' ? '3' : '2';
  connectWith(wrong);

  const auto controllerFailures = controller.eventsOf<event::PakeFailed>();
  ASSERT_EQ(controllerFailures.size(), 1u);
  EXPECT_TRUE(controllerFailures[0].authentication);
  EXPECT_EQ(controller.coordinator->lastError(), std::optional<std::string>("The access code was not accepted."));
  const auto connectFailures = controller.eventsOf<event::ConnectFailed>();
  ASSERT_EQ(connectFailures.size(), 1u);
  EXPECT_EQ(connectFailures[0].failure, ConnectFailure::authFailed());
  // The argument names the sender: false reads the byes the controller sent, true those of the
  // host.
  EXPECT_EQ(relay->byeReasons(false), std::vector<std::string>{"auth_failed"});
  EXPECT_EQ(controller.coordinator->phase(), SessionPhase::closed("auth_failed"));

  const auto hostFailures = host.eventsOf<event::PakeFailed>();
  ASSERT_EQ(hostFailures.size(), 1u);
  // The host had no proof to check itself, so its reason quotes the one in the bye. An
  // "auth_failed" there still marks the failure as one of authentication.
  EXPECT_EQ(hostFailures[0].reason, "the peer ended the exchange (auth_failed)");
  EXPECT_TRUE(hostFailures[0].authentication);
  EXPECT_EQ(host.coordinator->phase().kind(), SessionPhase::Kind::Closed);
  EXPECT_TRUE(relay->byeReasons(true).empty()) << "a bye is not answered with a bye";
  const auto ledger = hostLedger();
  // The guess stays charged twice over, against this controller and against the host as a whole.
  EXPECT_EQ(ledger.controller.failures, 1);
  EXPECT_EQ(failureTimes(ledger.host), 1u);
}

// Whether the host's key is pinned.
class WrongCodeWithARememberedCode : public ExchangeAndConsent, public ::testing::WithParamInterface<bool> {};

// The same wrong code fails the exchange in both runs; the pin decides what happens to the
// remembered code. With it the code stays in the store and in the session, without it both forget
// the code.
TEST_P(WrongCodeWithARememberedCode, ForgetsTheCodeUnlessTheHostIsPinned) {
  const bool pinned = GetParam();
  const std::string hostID = host.identity->deviceID();
  std::string wrong = host.identity->accessCode();
  wrong.back() = wrong.back() == '2' ? '3' : '2';
  controller.secrets().rememberPeerCode(wrong, hostID);
  // Pins the key the host really has, so the grant passes the pin check and the attempt gets as
  // far as the wrong code.
  if (pinned) controller.secrets().saveHostKeyPins({{hostID, TolvaneCore::DevicePublicKey::canonical(host.key())}});

  host.coordinator->start();
  controller.coordinator->start();
  settle();
  // The last argument asks to remember the code. The assertion shows that the call finished, and
  // the failure itself is read from lastError afterwards.
  ASSERT_TRUE(testing::runTask(controller.coordinator->connect(hostID, wrong, true)));
  settle();
  EXPECT_EQ(controller.coordinator->lastError(), std::optional<std::string>("The access code was not accepted."));
  EXPECT_EQ(controller.secrets().peerCode(hostID).has_value(), pinned);
  EXPECT_EQ(controller.probe().machine().rememberedAccessCode().has_value(), pinned);
}

INSTANTIATE_TEST_SUITE_P(PinnedOrNot, WrongCodeWithARememberedCode, ::testing::Bool());

// Forgetting needs a write to the secret store, and here that write is refused. The code must
// still not be offered again, so the refusal has to be covered in memory, and the log has to say
// what happened without showing the code.
TEST_F(ExchangeAndConsent, ARememberedCodeTheStoreCannotForgetIsLoggedAndNotOfferedAgain) {
  const std::string hostID = host.identity->deviceID();
  std::string wrong = host.identity->accessCode();
  wrong.back() = wrong.back() == '2' ? '3' : '2';
  controller.secrets().rememberPeerCode(wrong, hostID);
  // Set after the code was remembered, as that is a write to the same record and would be refused
  // as well.
  controller.secretBlobs->refusedChanges.insert(SecretAccount::peerCodes);

  host.coordinator->start();
  controller.coordinator->start();
  settle();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(testing::runTask(controller.coordinator->connect(hostID, wrong, true)));
  settle();
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(controller.coordinator->lastError(),
            std::optional<std::string>(AccessCodeExchangeDriver::wrongAccessCodeMessage));
  // The record still holds the code, but neither the store nor the session offers it again.
  const auto stored = controller.secretBlobs->blobs.at(SecretAccount::peerCodes);
  // Looks into the raw record for the host's ID, which shows that its entry is still there. The
  // next check asks through SecretStore, which no longer hands the code out.
  EXPECT_NE(std::string(stored.begin(), stored.end()).find(hostID), std::string::npos);
  EXPECT_EQ(controller.secrets().peerCode(hostID), std::nullopt);
  EXPECT_EQ(controller.probe().machine().rememberedAccessCode(), std::nullopt);
  EXPECT_NE(log.find("the remembered access code of this host could not be forgotten"), std::string::npos) << log;
  EXPECT_EQ(log.find(wrong), std::string::npos) << "the code is never logged";

  // A code remembered anew is offered again.
  controller.secretBlobs->refusedChanges.clear();
  // Remembering has to lift the earlier block as well as write the record, or the correct code
  // would stay hidden like the wrong one.
  controller.secrets().rememberPeerCode(host.identity->accessCode(), hostID);
  EXPECT_EQ(controller.secrets().peerCode(hostID), std::optional<std::string>(host.identity->accessCode()));
}

// The lockout is read when the host starts its side, before any code is checked, so even the right
// code is refused. The host ends the session itself, and the controller is told no more than that
// the code was not accepted.
TEST_F(ExchangeAndConsent, ALockedOutHostRefusesAtOnceAndSaysSoInItsLog) {
  // Five failures in a row locked this controller out; 59.2 s of it are left.
  TolvaneCore::GuessCounter locked;
  locked.failures = 5;
  // The last failure was 0.8 s ago and the lock ends in 59.2 s, which makes a lockout of 60 s. The
  // message rounds the remaining time up, so it says 60s and not 59s.
  locked.lastFailureMs = TolvaneCore::coreMilliseconds(start) - 800;
  locked.lockedUntilMs = TolvaneCore::coreMilliseconds(start) + 59'200;
  // Stored under the controller's key alone; the counter for the host as a whole is untouched, so
  // the refusal comes from this controller's own lock.
  host.secrets().saveGuessCounter(locked, TolvaneCore::DevicePublicKey::canonical(controller.key()));

  ::testing::internal::CaptureStderr();
  // The capture covers the connection alone, and the log is read before the checks so that their
  // output does not mix with it.
  connectWith(host.identity->accessCode());
  const std::string log = ::testing::internal::GetCapturedStderr();

  const std::string reason = "access-code attempts are locked out for another 60s";
  const auto hostFailures = host.eventsOf<event::PakeFailed>();
  ASSERT_EQ(hostFailures.size(), 1u);
  EXPECT_EQ(hostFailures[0].reason, reason);
  EXPECT_TRUE(hostFailures[0].authentication);
  EXPECT_NE(log.find("[fh] ERROR access-code exchange failed: " + reason + "\n"), std::string::npos) << log;
  EXPECT_EQ(relay->byeReasons(true), std::vector<std::string>{"auth_failed"});
  EXPECT_EQ(steps(host), (std::vector<std::pair<int, bool>>{})) << "the refusal comes before step 1 arrives";
  EXPECT_EQ(controller.coordinator->lastError(), std::optional<std::string>("The access code was not accepted."));
  EXPECT_EQ(hostLedger().controller, locked) << "a refusal charges nothing";
  // The code is never logged.
  EXPECT_EQ(log.find(host.identity->accessCode()), std::string::npos);
}

// With step 1 lost, the host waits for step 1 and the controller for step 2, each on its own
// timer. Neither learns of the other's trouble before the time is up.
TEST_F(ExchangeAndConsent, AStepThatNeverComesEndsTheAttemptAfterTenSeconds) {
  relay->dropNext("pake");  // step 1 is lost on the way
  connectWith(host.identity->accessCode());
  ASSERT_EQ(steps(controller), (std::vector<std::pair<int, bool>>{{1, true}}));

  // Thirty-nine steps of 250 ms, one short of the limit.
  advance(9750ms);
  EXPECT_TRUE(controller.eventsOf<event::PakeFailed>().empty());
  EXPECT_TRUE(host.eventsOf<event::PakeFailed>().empty());

  // The fortieth step reaches ten seconds exactly. Both clocks move before the loop runs, so both
  // timers fall due together and each side sends a bye of its own.
  advance(250ms);
  for (const auto *side : {&controller, &host}) {
    const auto failures = side->eventsOf<event::PakeFailed>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].reason, "the access-code exchange timed out");
    // A time-out says nothing about the code, so it must not be reported as a failed
    // authentication.
    EXPECT_FALSE(failures[0].authentication);
  }
  EXPECT_EQ(relay->byeReasons(false), std::vector<std::string>{"failed"});
  EXPECT_EQ(relay->byeReasons(true), std::vector<std::string>{"failed"});
  // No wrong code: the controller says the host's step never came (diagnostics add the code).
  EXPECT_EQ(controller.coordinator->lastError(),
            std::optional<std::string>(std::string(ConnectFailureSentences::exchangeNoAnswerSentence) + " (" +
                                       AccessCodeExchangeDriver::timedOutCode + ")"));
  const auto reports = controller.eventsOf<event::ConnectFailed>();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].failure.code(), AccessCodeExchangeDriver::timedOutCode);
  EXPECT_TRUE(host.eventsOf<event::ConnectFailed>().empty()) << "a host reports no connect failure";
  // The host charges a guess when it answers step 1, and step 1 never arrived, so there is nothing
  // to charge.
  EXPECT_EQ(failureTimes(hostLedger().host), 0u);
}

// A host that asks no one answers at once: its controller never says it waits to be accepted, also
// while its media path is still coming up.
TEST_F(ExchangeAndConsent, AnUnattendedHostNeverKeepsTheControllerWaitingToBeAccepted) {
  connectWith(host.identity->accessCode());
  ASSERT_EQ(controller.eventsOf<event::PakeCompleted>().size(), 1u);
  // Far beyond the two seconds after which a controller would say that it is waiting, so a notice
  // that was merely late would be seen here.
  advance(10s);
  EXPECT_EQ(controller.coordinator->phase(), SessionPhase::connecting()) << "the media path is not up yet";
  EXPECT_FALSE(controller.coordinator->awaitingPeerAcceptance());
  EXPECT_TRUE(controller.eventsOf<event::AwaitingPeerAcceptance>().empty());
}

// A side whose peer connection cannot set up its video: `call` fails there with `message`.
struct FailedStart {
  const char *name;
  bool hostFails;
  const char *call;
  const char *message;
};
// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct, pointers included.
void PrintTo(const FailedStart &start, std::ostream *out) { *out << start.name; }

class PeerThatCannotStart : public ExchangeAndConsent, public ::testing::WithParamInterface<FailedStart> {};

// Runs once with each side failing. The two outcomes differ on purpose: a host keeps the reason to
// itself while its controller gets a general sentence, and a controller that fails shows its own
// reason while the host reports no connect failure.
TEST_P(PeerThatCannotStart, EndsTheSessionAtOnceWithAnErrorByeAndEachSideSaysWhatIsTrue) {
  const auto &c = GetParam();
  auto &failing = c.hostFails ? host : controller;
  auto &other = c.hostFails ? controller : host;
  // Wraps the fixture's script instead of replacing it, so the connection still has its
  // description and differs in the one call that fails. Both the old function and the row are
  // captured by copy, because the closure runs later, when the connection is made.
  failing.connections.onCreate = [scripted = failing.connections.onCreate,
                                  c](platform::FakePeerConnection &connection) {
    scripted(connection);
    connection.mediaFailures.emplace(c.call, platform::PeerConnectionError{c.message});
  };
  // No clock moves: nothing waits for a time-out.
  connectWith(host.identity->accessCode());

  EXPECT_EQ(relay->byeReasons(c.hostFails), std::vector<std::string>{"error"});
  EXPECT_TRUE(relay->byeReasons(!c.hostFails).empty()) << "a bye is not answered with a bye";
  for (const auto &frame : relay->relayed())
    EXPECT_FALSE(frame.type == "sdp" && frame.fromHost == c.hostFails) << "the side that failed sent a description";
  for (const auto *side : {&failing, &other}) {
    EXPECT_EQ(side->coordinator->phase(), SessionPhase::closed("error"));
    EXPECT_FALSE(side->coordinator->sessionID().has_value());
    EXPECT_EQ(side->coordinator->peer(), nullptr);
  }
  // The coordinator's peer being null does not show that the connection itself is gone; the
  // factory's count of live connections does.
  EXPECT_EQ(failing.connections.record().live, 0);

  const auto failingReports = failing.eventsOf<event::ConnectFailed>();
  const auto otherReports = other.eventsOf<event::ConnectFailed>();
  if (c.hostFails) {
    // The host keeps the reason; its controller says the host could not share, not the network.
    EXPECT_EQ(host.coordinator->lastError(), std::optional<std::string>(c.message));
    EXPECT_TRUE(failingReports.empty());
    EXPECT_EQ(host.coordinator->captureState(), CaptureState::idle());
    ASSERT_EQ(otherReports.size(), 1u);
    EXPECT_EQ(ConnectFailureSentences::sentence(otherReports[0].failure),
              ConnectFailureSentences::hostCouldNotShareSentence);
    // (With diagnostics on the failure's code follows the sentence.)
    const auto said = controller.coordinator->lastError();
    EXPECT_TRUE(said && said->starts_with(ConnectFailureSentences::hostCouldNotShareSentence));
  } else {
    // The controller shows its own reason: not the network, and no blame on the host. The host
    // told "error" reports nothing.
    ASSERT_EQ(failingReports.size(), 1u);
    EXPECT_EQ(failingReports[0].failure.code(), SessionCoordinator::peerStartFailedCode);
    const std::string shown = ConnectFailureSentences::sentence(failingReports[0].failure);
    // The platform's message has to survive into the sentence, as it is the one thing that tells
    // the user what is missing on this computer.
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_NE(shown, ConnectFailureSentences::hostCouldNotShareSentence);
    EXPECT_EQ(shown.find("network"), std::string::npos);
    EXPECT_EQ(controller.coordinator->lastError(), std::optional<std::string>(shown));
    EXPECT_TRUE(otherReports.empty());
  }
}

// A host adds a screen track and a controller a receive-only video, so each row fails the call
// that its side makes. The call must be spelled as the fake connection looks it up, or the session
// would start normally.
const FailedStart failedStarts[] = {
    {"HostScreenTrack", true, "addScreenTrack", "the screen track could not be set up: no element x264enc"},
    {"ControllerReceiveChain", false, "addReceiveOnlyVideo",
     "the receive-only video could not be set up: no element avdec_h264"},
};
// The row's name becomes part of the test name, where GoogleTest accepts letters and digits and
// wants each name once.
INSTANTIATE_TEST_SUITE_P(EitherSide, PeerThatCannotStart, ::testing::ValuesIn(failedStarts),
                         [](const ::testing::TestParamInfo<FailedStart> &row) { return std::string(row.param.name); });

// Starts each test with the exchange proved and the prompt open on the host, no time having
// passed. Consent is required before connecting, because the success of the exchange is what
// raises the prompt. The request is saved so that tests can compare it with what the coordinator
// still shows.
class ConsentPrompt : public ExchangeAndConsent {
 protected:
  void SetUp() override {
    ExchangeAndConsent::SetUp();
    host.coordinator->setConsentRequired(true);
    connectWith(host.identity->accessCode());
    ASSERT_EQ(host.eventsOf<event::ConsentRequested>().size(), 1u);
    request = host.eventsOf<event::ConsentRequested>()[0].request;
  }
  // The assertion says that the call finished and not that the answer counted: an allow that comes
  // too early finishes as well and is ignored. Tests therefore check the request or the machine
  // afterwards.
  void answer(bool allow) {
    ASSERT_TRUE(testing::runTask(host.coordinator->answerConsent(allow, request.promptID)));
    settle();
  }

  ConsentRequest request;
};

TEST_F(ConsentPrompt, ShowsTheControllerAndRecordsThePrompt) {
  EXPECT_EQ(host.coordinator->consentRequest(), request);
  EXPECT_EQ(host.coordinator->phase(), SessionPhase::awaitingConsent());
  EXPECT_EQ(request.presentedAt, start);
  EXPECT_EQ(request.expiresAt, start + CoreSeconds(30));
  EXPECT_EQ(request.controllerDeviceID, controller.identity->deviceID());
  EXPECT_EQ(request.controllerFingerprint, TolvaneCore::DevicePublicKey::fingerprint(controller.key()));
  EXPECT_EQ(request.title(), "Allow another computer to control this computer?") << "no label stored yet";
  EXPECT_FALSE(request.replacesPrevious);
  EXPECT_EQ(request.countdown(start), "Declines in 30 seconds");
  const auto ledger = hostLedger();
  // Showing the prompt already books a decline against the controller and a prompt against the
  // host, both at the time it appeared. An allow takes the two back later; a prompt that runs out
  // leaves the decline in place.
  EXPECT_EQ(ledger.controller.declineTimesMs, std::vector<std::int64_t>{TolvaneCore::coreMilliseconds(start)});
  EXPECT_EQ(ledger.host.promptTimesMs, std::vector<std::int64_t>{TolvaneCore::coreMilliseconds(start)});

  // The controller shows that the host's user is being asked, once, 2 s after its exchange.
  advance(1750ms);
  EXPECT_FALSE(controller.coordinator->awaitingPeerAcceptance());
  // The eighth step of 250 ms reaches two seconds exactly, when the notice appears.
  advance(250ms);
  EXPECT_TRUE(controller.coordinator->awaitingPeerAcceptance());
  EXPECT_EQ(controller.eventsOf<event::AwaitingPeerAcceptance>().size(), 1u);
}

// Once the host's user allows, the host's answer reaches the controller, which is connecting from
// then on, no longer waiting to be accepted, however long its media path takes to come up.
TEST_F(ConsentPrompt, TheControllerStopsWaitingToBeAcceptedOnceTheHostsAnswerArrives) {
  advance(2s);
  ASSERT_TRUE(controller.coordinator->awaitingPeerAcceptance()) << "the host's user is being asked";
  // Two seconds is past the 1.5 s minimum, so this allow counts at once.
  answer(true);
  EXPECT_EQ(controller.coordinator->phase(), SessionPhase::connecting()) << "the media path is not up yet";
  EXPECT_FALSE(controller.coordinator->awaitingPeerAcceptance());
  // Gives a waiting timer that was still running time to fire; neither the state nor a second
  // event may come back.
  advance(10s);
  EXPECT_FALSE(controller.coordinator->awaitingPeerAcceptance());
  EXPECT_EQ(controller.eventsOf<event::AwaitingPeerAcceptance>().size(), 1u);
}

TEST_F(ConsentPrompt, AnAllowCountsOnlyFromOneAndAHalfSecondsOn) {
  // One second is half a second short of the first moment an allow counts.
  advance(1s);
  answer(true);
  EXPECT_EQ(host.coordinator->consentRequest(), request) << "too early: ignored";
  EXPECT_FALSE(host.probe().machine().peerStarted());
  ASSERT_TRUE(testing::runTask(host.coordinator->answerConsent(true, "another-prompt")));
  EXPECT_EQ(host.coordinator->consentRequest(), request);

  // Brings the clock to 1.5 s exactly, and the bound is inclusive, so the same answer is now
  // taken.
  advance(500ms);
  answer(true);
  EXPECT_EQ(host.coordinator->consentRequest(), std::nullopt);
  const auto ended = host.eventsOf<event::ConsentEnded>();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].outcome, ConsentOutcome::Allowed);
  EXPECT_FALSE(ended[0].automatic);
  EXPECT_TRUE(host.probe().machine().peerStarted());
  EXPECT_EQ(host.coordinator->phase(), SessionPhase::connecting());
  // The allow takes the provisional decline and the prompt back, and the controller is trusted
  // under its Device ID, which later prompts show.
  const auto ledger = hostLedger();
  // The stored lists are optional, and an absent list means the same here as an empty one.
  EXPECT_TRUE(ledger.controller.declineTimesMs.value_or(std::vector<std::int64_t>{}).empty());
  EXPECT_TRUE(ledger.host.promptTimesMs.value_or(std::vector<std::int64_t>{}).empty());
  const auto trusted = host.secrets().trustedController(controller.key());
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->label, DeviceID::formatted(controller.identity->deviceID()));
}

// The prompt runs out at 30 s. The checks stand at 29.5 s and 30.5 s, so they do not depend on
// which tick notices the expiry.
TEST_F(ConsentPrompt, NoAnswerDeclinesAtThirtySeconds) {
  advance(29500ms);
  EXPECT_EQ(host.coordinator->consentRequest(), request);
  advance(1s);
  EXPECT_EQ(host.coordinator->consentRequest(), std::nullopt);
  const auto ended = host.eventsOf<event::ConsentEnded>();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].outcome, ConsentOutcome::TimedOut);
  // Running out is not an automatic decline: that flag marks a decline made without asking the
  // user, and here the prompt was shown.
  EXPECT_FALSE(ended[0].automatic);
  EXPECT_EQ(relay->byeReasons(true), std::vector<std::string>{"declined"});
  // Compared with the shared error text and then with the words themselves, so that a change of
  // wording does not pass unseen.
  EXPECT_EQ(controller.coordinator->lastError(), ConnectFailure::declined().errorDescription());
  EXPECT_EQ(controller.coordinator->lastError(),
            std::optional<std::string>("The other computer declined the connection."));
  EXPECT_EQ(controller.coordinator->phase(), SessionPhase::closed("declined"));
  // The provisional decline stays.
  EXPECT_EQ(hostLedger().controller.declineTimesMs, std::vector<std::int64_t>{TolvaneCore::coreMilliseconds(start)});
}

// The controller's offer goes out as soon as its own exchange is done; its candidates follow. The
// host holds all of them while its user is asked, and plays them once the user allows.
class HeldUntilAnswered : public ConsentPrompt, public ::testing::WithParamInterface<bool> {};

// Both answers start from the same held signals. A deny throws them away without making a
// connection; an allow makes the connection and then plays the offer before the candidates,
// because candidates belong to a remote description.
TEST_P(HeldUntilAnswered, TheControllersOfferAndCandidatesWaitForTheAnswer) {
  const bool allow = GetParam();
  // The controller's connection exists already although the host's user has not answered, and that
  // is why its signals can arrive too early.
  ASSERT_EQ(controller.connections.created.size(), 1u);
  auto &offerer = *controller.connections.last();
  for (int i = 0; i < 3; ++i)
    offerer.observer().onIceCandidate({candidate(i), "0", 0});
  settle();
  auto probe = host.probe();
  ASSERT_TRUE(probe.heldRemoteSDP().has_value());
  EXPECT_EQ(probe.heldRemoteSDP()->sdpType, "offer");
  // The offer travels with an addition to the SDP that the plain description lacks. It is taken
  // off for the comparison here, and the description the host finally applies no longer has it.
  EXPECT_EQ(SDPOfferTie::without(probe.heldRemoteSDP()->sdp), description("0F:FE"));
  EXPECT_EQ(probe.heldCandidates().size(), 3u);
  EXPECT_TRUE(host.connections.created.empty());
  // Replaces the fixture's script, so the answer has to be set again. It is early enough, since
  // the host makes its connection only after an allow. One candidate is refused to see what
  // becomes of those behind it.
  host.connections.onCreate = [](platform::FakePeerConnection &connection) {
    connection.answerSdp = description("A5:5A");
    connection.refusedCandidates = {candidate(1)};
  };

  // The earliest time at which an allow is taken, so the same wait serves both answers.
  advance(1500ms);
  ::testing::internal::CaptureStderr();
  answer(allow);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The queues are empty after either answer: played out after an allow, discarded after a deny.
  EXPECT_FALSE(probe.heldRemoteSDP().has_value());
  EXPECT_TRUE(probe.heldCandidates().empty());
  std::vector<std::string> hostSDPs;
  for (const auto &frame : relay->relayed())
    if (frame.fromHost && frame.type == "sdp") hostSDPs.push_back(frame.payload.at("sdpType"));

  // With no connection there can be no answer to send, so the bye is all the controller gets.
  if (!allow) {
    EXPECT_TRUE(host.connections.created.empty());
    EXPECT_TRUE(hostSDPs.empty());
    EXPECT_EQ(relay->byeReasons(true), std::vector<std::string>{"declined"});
    return;
  }
  // The held offer is checked and applied once, then the candidates in arrival order; the one the
  // connection refuses is logged and the rest still go in.
  ASSERT_EQ(host.connections.created.size(), 1u);
  const auto &answerer = *host.connections.last();
  ASSERT_EQ(answerer.remoteDescriptions.size(), 1u);
  EXPECT_EQ(answerer.remoteDescriptions[0].type, platform::SdpType::offer);
  EXPECT_EQ(answerer.remoteDescriptions[0].sdp, description("0F:FE"));
  std::vector<std::string> added;
  for (const auto &applied : answerer.addedCandidates)
    added.push_back(applied.candidate);
  // Candidate 1 is the refused one; 2 comes after it and still went in.
  EXPECT_EQ(added, (std::vector<std::string>{candidate(0), candidate(2)}));
  EXPECT_NE(log.find("[fh] ERROR dropped a remote candidate: "), std::string::npos) << log;
  // The host's answer reaches the controller, which accepts its signature.
  EXPECT_EQ(hostSDPs, std::vector<std::string>{"answer"});
  // The controller applies a remote description only if its signature fits the key it expects, so
  // one applied answer shows that the whole chain of proved key, signature and check held.
  ASSERT_EQ(offerer.remoteDescriptions.size(), 1u);
  EXPECT_EQ(offerer.remoteDescriptions[0].sdp, description("A5:5A"));
  EXPECT_TRUE(relay->byeReasons(true).empty());
  EXPECT_TRUE(relay->byeReasons(false).empty());
  EXPECT_TRUE(host.eventsOf<event::PeerAuthFailed>().empty());
  EXPECT_TRUE(controller.eventsOf<event::PeerAuthFailed>().empty());
}

INSTANTIATE_TEST_SUITE_P(AllowOrDeny, HeldUntilAnswered, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &answer) { return answer.param ? "Allow" : "Deny"; });

TEST_F(ConsentPrompt, SignalsStillHeldWhenReleasedKeepTheirOrderUpToSixtyFourAndOtherSessionsAreDropped) {
  // Released while the prompt is still open, every candidate of the session is held again: at most
  // 64 of them, the earliest first. One of every ten belongs to an earlier session.
  auto probe = host.probe();
  const auto session = probe.machine().sessionID();
  ASSERT_TRUE(session);
  const std::string earlier(32, 'e');
  // Starts from an empty queue, so the expected list is made up of nothing but the candidates
  // pushed below.
  probe.heldCandidates().clear();
  std::vector<std::string> expected;
  for (int i = 0; i < 80; ++i) {
    // Of the 80 candidates the eight numbered 5, 15 and so on to 75 belong to the earlier session,
    // which leaves 72 for 64 places. The last one kept is number 70, the 64th of this session.
    const bool stale = i % 10 == 5;
    // Pushed straight into the queue, past the limit that holding a candidate applies, so that the
    // release has more than 64 to deal with.
    probe.heldCandidates().push_back(ICEPayload{stale ? earlier : *session, candidate(i), "0", 0});
    if (!stale && expected.size() < ConsentGate::heldCandidateLimit) expected.push_back(candidate(i));
  }
  // Each released signal is judged again as if it had just arrived. The prompt is still open, so
  // those of this session are held once more and the others are dropped.
  ASSERT_TRUE(testing::runTask(probe.consent().releaseHeldSignals()));
  std::vector<std::string> held;
  for (const auto &kept : probe.heldCandidates())
    held.push_back(kept.candidate);
  EXPECT_EQ(held.size(), 64u);
  EXPECT_EQ(held, expected);
  EXPECT_TRUE(host.connections.created.empty());
  EXPECT_EQ(host.coordinator->consentRequest(), request);
}

// ---- the exchange stage alone, against a fake of its session ----

// The session an exchange stage sees, over the shared parts and the scripted service; what the
// stage asks for is recorded.
class FakeExchangeSession final : public AccessCodeExchangeDriver::Coordinator, public testing::StageSessionParts {
 public:
  // Its clock begins at the same start as the other tests, so guess counters saved through it are
  // not pruned as outdated.
  explicit FakeExchangeSession(SessionRole role) : StageSessionParts(role, start) {}

  SessionRole role() const override { return sessionRole; }
  const TolvaneCore::SessionStateMachine &machine() const override { return stateMachine; }
  CoreDate now() const override { return manualClock.now(); }
  CoordinatorClock &clock() override { return manualClock; }
  IdentityStore &identity() override { return *identityStore; }
  CoordinatorSignaling &signaling() override { return service; }
  const std::optional<std::string> &expectedPeerPublicKey() const override { return expected; }
  bool signalingLostSinceGrant() const override { return linkLost; }
  void report(CoordinatorEvent event) override { events.push_back(std::move(event)); }
  void setLastError(std::optional<std::string> value) override { lastError = std::move(value); }
  // Kept where expectedPeerPublicKey() reads it, so the stage sees its own adoption afterwards, as
  // it would with a real session.
  void adoptProvedPeerKey(std::string key) override { expected = std::move(key); }
  void forgetRememberedAccessCode() override { stateMachine.setRememberedAccessCode(std::nullopt); }
  // Records the call and completes without suspending, so the stage goes on at once and the test
  // sees the request in the order it was made. The two below work the same way.
  QCoro::Task<> admitPeer(std::string pubkey) override {
    admitted.push_back(std::move(pubkey));
    co_return;
  }
  QCoro::Task<> refusePeer(std::string reason) override {
    refused.push_back(std::move(reason));
    co_return;
  }
  QCoro::Task<> feedUserEnded(std::string reason) override {
    ended.push_back(std::move(reason));
    co_return;
  }

  testing::FakeCoordinatorSignaling service;
  bool linkLost = false;
  std::optional<std::string> expected;
  std::optional<std::string> lastError;
  std::vector<std::string> admitted;
  std::vector<std::string> refused;
  std::vector<std::string> ended;
};

// A host and a controller exchange stage over fakes, with the steps carried between them by hand.
struct ExchangeStages {
  ExchangeStages() {
    grant = CoordinatorTestRig::grant();
    // The grant must name the key this controller really holds, because both ends of the exchange
    // work with it and would otherwise not agree.
    grant.controllerPubkey = controller.identityStore->publicKeyBase64();
  }

  // Starts both sides; the controller's first step is sent with `accessCode`.
  void begin(const std::string &accessCode) {
    host.grantSession(grant);
    controller.grantSession(grant, accessCode);
    // The host is given the controller's key from the grant, while the controller passes none. It
    // ends up with the host's key through the proof, which the first test below checks.
    hostStage.expectExchange(grant.controllerPubkey);
    controllerStage.expectExchange(std::nullopt);
    // The host starts first, so it is ready for step 1. Nothing moves between the two until a test
    // calls deliver.
    ASSERT_TRUE(testing::runTask(hostStage.startHostPake(grant)));
    ASSERT_TRUE(testing::runTask(controllerStage.startControllerPake(grant, accessCode)));
  }
  // Hands the oldest step one side sent to the other; false when it sent none.
  bool deliver(FakeExchangeSession &from, AccessCodeExchangeDriver &to) {
    if (from.service.pakes.empty()) return false;
    auto step = from.service.pakes.front();
    // Taken off the queue before the other side handles it, so each step is delivered once and the
    // next call finds the next one.
    from.service.pakes.erase(from.service.pakes.begin());
    return testing::runTask(to.handlePake(std::move(step)));
  }

  SessionGrantPayload grant;
  FakeExchangeSession host{SessionRole::Host};
  FakeExchangeSession controller{SessionRole::Controller};
  // The drivers are built over the sessions above, so they stay below them and are destroyed
  // before them.
  AccessCodeExchangeDriver hostStage{host};
  AccessCodeExchangeDriver controllerStage{controller};
};

// Carries the three steps by hand, which makes the moment between step 1 and step 2 visible: the
// guess is counted there and given back once step 3 has proved the code.
TEST(AccessCodeExchangeStage, TheRightCodeProvesBothKeysAndGivesTheCountedGuessBack) {
  ExchangeStages stages;
  stages.begin(stages.host.identityStore->accessCode());
  const auto hostKey = stages.host.identityStore->publicKeyBase64();
  const auto controllerKey = stages.controller.identityStore->publicKeyBase64();

  ASSERT_TRUE(stages.deliver(stages.controller, stages.hostStage));  // step 1
  // The host counted the guess before its answer left.
  EXPECT_EQ(stages.host.countedGuesses(controllerKey), 1);
  ASSERT_TRUE(stages.deliver(stages.host, stages.controllerStage));  // step 2
  // Step 2 is all the controller needs, so it is complete while its own step 3 still waits to be
  // delivered. The host completes one step later.
  EXPECT_TRUE(stages.controllerStage.isComplete());
  ASSERT_TRUE(stages.deliver(stages.controller, stages.hostStage));  // step 3
  EXPECT_TRUE(stages.hostStage.isComplete());
  EXPECT_NE(stages.hostStage.completedExchange(), nullptr);

  EXPECT_EQ(stages.controller.admitted, std::vector<std::string>{hostKey});
  EXPECT_EQ(stages.host.admitted, std::vector<std::string>{controllerKey});
  EXPECT_EQ(stages.controller.expected, hostKey);
  EXPECT_EQ(stages.host.expected, controllerKey);
  // Back from 1 to 0: a correct code must not bring the controller nearer to a lockout.
  EXPECT_EQ(stages.host.countedGuesses(controllerKey), 0);
  EXPECT_TRUE(stages.host.ended.empty());
  EXPECT_TRUE(stages.controller.ended.empty());

  // A step after success changes nothing; clearing forgets the exchange.
  stages.hostStage.clearPake();
  EXPECT_FALSE(stages.hostStage.isComplete());
  EXPECT_EQ(stages.hostStage.completedExchange(), nullptr);
}

// Follows the failure through the stages alone. The controller fails on step 2, asks its session
// to end with "auth_failed" and sends nothing more; the host does not know until it is told.
TEST(AccessCodeExchangeStage, AWrongCodeEndsBothSidesAndStaysCounted) {
  ExchangeStages stages;
  // Another installation's code: well formed, but not the host's.
  stages.begin(stages.controller.identityStore->accessCode());
  const auto controllerKey = stages.controller.identityStore->publicKeyBase64();

  ASSERT_TRUE(stages.deliver(stages.controller, stages.hostStage));
  ASSERT_TRUE(stages.deliver(stages.host, stages.controllerStage));
  EXPECT_EQ(stages.controller.ended, std::vector<std::string>{"auth_failed"});
  EXPECT_EQ(stages.controller.lastError, std::string(AccessCodeExchangeDriver::wrongAccessCodeMessage));
  ASSERT_EQ(stages.controller.eventsOf<event::PakeFailed>().size(), 1u);
  EXPECT_TRUE(stages.controller.eventsOf<event::PakeFailed>()[0].authentication);
  EXPECT_FALSE(stages.controllerStage.isComplete());
  EXPECT_TRUE(stages.controller.admitted.empty());
  // The host has already answered, so the guess counts even if the controller never comes back.
  EXPECT_EQ(stages.host.countedGuesses(controllerKey), 1);

  // The controller sent no step 3; the peer's bye ends the host's exchange without a bye back.
  EXPECT_FALSE(stages.deliver(stages.controller, stages.hostStage));
  stages.hostStage.peerEndedExchange("auth_failed");
  EXPECT_TRUE(stages.host.ended.empty());
  ASSERT_EQ(stages.host.eventsOf<event::PakeFailed>().size(), 1u);
  EXPECT_TRUE(stages.host.admitted.empty());
}

// Each case starts the same ten-second wait on a host and then changes what the timer will find:
// an open exchange, a cleared one, or a stage that no longer exists. The last must not be touched
// by the timer when it fires.
TEST(AccessCodeExchangeStage, AStepTimeOutEndsOnlyTheOpenExchangeOfALiveStage) {
  enum class Meanwhile { nothing, cleared, stageGone };
  struct Case {
    Meanwhile meanwhile;
    std::vector<std::string> ended;
  };
  const Case cases[] = {{Meanwhile::nothing, {"failed"}}, {Meanwhile::cleared, {}}, {Meanwhile::stageGone, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.meanwhile));
    // Lends its public key to the grant and takes no further part, so the host waits for a step 1
    // that does not come.
    FakeExchangeSession controller(SessionRole::Controller);
    FakeExchangeSession host(SessionRole::Host);
    auto grant = CoordinatorTestRig::grant();
    grant.controllerPubkey = controller.identityStore->publicKeyBase64();
    host.grantSession(grant);
    auto stage = std::make_unique<AccessCodeExchangeDriver>(host);
    stage->expectExchange(grant.controllerPubkey);
    ASSERT_TRUE(testing::runTask(stage->startHostPake(grant)));
    if (c.meanwhile == Meanwhile::cleared) stage->clearPake();
    if (c.meanwhile == Meanwhile::stageGone) stage.reset();

    // Stops one millisecond short and then goes on to the limit itself, which pins the time-out to
    // its exact value.
    host.manualClock.advance(AccessCodeExchangeDriver::stepTimeout - 1ms);
    settle();
    EXPECT_TRUE(host.ended.empty());
    host.manualClock.advance(1ms);
    settle();
    EXPECT_EQ(host.ended, c.ended);
    // An ended exchange reports one failure and a silent case none, so the count equals the length
    // of the expected list.
    EXPECT_EQ(host.eventsOf<event::PakeFailed>().size(), c.ended.size());
  }
}

// ---- the consent gate alone, against a fake of its session ----

// The session a consent gate sees, over the shared parts; its phase and peer key are set by the
// test, and what the gate publishes and feeds is recorded.
class FakeConsentSession final : public ConsentGate::Coordinator, public testing::StageSessionParts {
 public:
  // The phase is a field of its own and is not derived from the state machine, so a test that
  // moves the machine has to set the phase separately if the gate is to see it.
  explicit FakeConsentSession(SessionRole role) : StageSessionParts(role, start) {}

  SessionRole role() const override { return sessionRole; }
  const TolvaneCore::SessionStateMachine &machine() const override { return stateMachine; }
  const SessionPhase &phase() const override { return sessionPhase; }
  CoreDate now() const override { return manualClock.now(); }
  CoordinatorClock &clock() override { return manualClock; }
  IdentityStore &identity() override { return *identityStore; }
  const std::optional<std::string> &expectedPeerPublicKey() const override { return expected; }
  const std::optional<ConsentRequest> &consentRequest() const override { return request; }
  bool awaitingPeerAcceptance() const override { return awaiting; }
  bool remoteDescriptionArrived() const override { return descriptionArrived; }
  PeerSession *peer() const override { return nullptr; }
  TolvaneCore::GuessLedger guessLedger(const std::string &controllerKey) const override {
    // Stands for a secret store that cannot be read. Throwing is how the gate learns of it, and it
    // has to answer without a ledger.
    if (ledgerUnreadable) throw std::runtime_error("the secret store is locked");
    const auto key = TolvaneCore::DevicePublicKey::canonical(controllerKey);
    const auto &secrets = identityStore->secrets();
    return TolvaneCore::GuessLedger(secrets.guessCounter(key),
                                    secrets.guessCounter(std::string(TolvaneCore::GuessLedger::hostKey)));
  }
  void report(CoordinatorEvent event) override { events.push_back(std::move(event)); }
  void setConsentRequest(std::optional<ConsentRequest> value) override { request = std::move(value); }
  void setAwaitingPeerAcceptance(bool value) override { awaiting = value; }
  // The answer is recorded and not fed to the state machine, so the prompt remains open until the
  // test dismisses it.
  QCoro::Task<> feedConsentAnswer(bool allow, std::string promptID) override {
    answers.emplace_back(allow, std::move(promptID));
    co_return;
  }
  QCoro::Task<> feedPeerAdmitted() override {
    ++admitted;
    co_return;
  }
  QCoro::Task<> feedUserEnded(std::string reason) override {
    ended.push_back(std::move(reason));
    co_return;
  }
  QCoro::Task<> handleRemoteSDP(SDPPayload payload) override {
    released.push_back(std::move(payload));
    co_return;
  }

  // Grants a session, proves `controllerKey` and feeds the exchange's success; answers the prompt
  // the machine asks for.
  std::optional<TolvaneCore::session_action::PromptForConsent> promptFor(const std::string &controllerKey) {
    // Has to come before pakeSucceeded, which otherwise returns no prompt and leaves this function
    // with nothing to give back. The other actions are dropped; the test itself passes the prompt
    // on to the gate.
    stateMachine.setConsentRequired(true);
    grantSession(CoordinatorTestRig::grant());
    expected = controllerKey;
    for (auto &action : stateMachine.pakeSucceeded(manualClock.now()))
      if (auto *prompt = std::get_if<TolvaneCore::session_action::PromptForConsent>(&action)) return *prompt;
    return std::nullopt;
  }

  SessionPhase sessionPhase = SessionPhase::connecting();
  std::optional<std::string> expected;
  std::optional<ConsentRequest> request;
  bool awaiting = false;
  bool descriptionArrived = false;
  bool ledgerUnreadable = false;
  std::vector<std::pair<bool, std::string>> answers;
  int admitted = 0;
  std::vector<std::string> ended;
  std::vector<SDPPayload> released;
};

// The prompt budget matters to a host that asks its user. A controller and an unattended host
// admit the peer although the ledger is unreadable, as the first two rows show. Where consent is
// required an unreadable budget means a decline, so a failing store cannot open the way to
// unlimited prompts.
TEST(ConsentGateStage, AdmitsAProvedPeerOrDeclinesWithoutAskingWhenTheBudgetCannotBeRead) {
  struct Case {
    SessionRole role;
    bool consentRequired;
    bool ledgerUnreadable;
    int admitted;
    std::vector<std::string> ended;
  };
  const Case cases[] = {
      {SessionRole::Controller, true, true, 1, {}},
      {SessionRole::Host, false, true, 1, {}},
      {SessionRole::Host, true, false, 1, {}},
      {SessionRole::Host, true, true, 0, {"declined"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.role) << c.consentRequired << c.ledgerUnreadable);
    FakeConsentSession session(c.role);
    FakeConsentSession peer(SessionRole::Controller);
    session.stateMachine.setConsentRequired(c.consentRequired);
    session.ledgerUnreadable = c.ledgerUnreadable;
    ConsentGate gate(session);
    ASSERT_TRUE(testing::runTask(gate.admitPeer(peer.identityStore->publicKeyBase64())));
    EXPECT_EQ(session.admitted, c.admitted);
    EXPECT_EQ(session.ended, c.ended);
    const auto ends = session.eventsOf<event::ConsentEnded>();
    ASSERT_EQ(ends.size(), c.ended.size());
    if (!ends.empty()) {
      EXPECT_EQ(ends[0].outcome, ConsentOutcome::Declined);
      // Automatic, because the user was never asked; a decline by the user or by the clock has
      // this flag off.
      EXPECT_TRUE(ends[0].automatic);
    }
  }
}

TEST(ConsentGateStage, AControllerWaitsToBeAcceptedOnlyWhileConnectingAndTheHostHasNotAnswered) {
  using Kind = SessionPhase::Kind;
  struct Case {
    Kind phase;
    bool hostDescriptionArrived;
    bool awaits;
  };
  // The single waiting case is a connecting controller that has no description from the host yet.
  // A description arriving ends it, and in other phases it makes no difference.
  const Case cases[] = {
      {Kind::Connecting, false, true},    {Kind::Connecting, true, false},  {Kind::Idle, false, false},
      {Kind::AwaitingConsent, false, false}, {Kind::Live, false, false},  {Kind::Live, true, false},
      {Kind::Reconnecting, false, false}, {Kind::Reconnecting, true, false}, {Kind::Closed, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.phase) << " " << c.hostDescriptionArrived);
    EXPECT_EQ(ConsentGate::awaitsAcceptance(c.phase, c.hostDescriptionArrived), c.awaits);
  }
}

// The conditions change after the watch has begun, so the gate has to look at them when the delay
// ends and not when it starts. The last two cases stop the watch or destroy the gate, after which
// the timer must do nothing.
TEST(ConsentGateStage, TheControllerShowsItIsWaitingAfterTwoSecondsOnlyWhileStillConnecting) {
  enum class Meanwhile { nothing, phaseMoved, hostAnswered, stopped, gateGone };
  struct Case {
    Meanwhile meanwhile;
    bool awaiting;
  };
  const Case cases[] = {{Meanwhile::nothing, true},
                        {Meanwhile::phaseMoved, false},
                        {Meanwhile::hostAnswered, false},
                        {Meanwhile::stopped, false},
                        {Meanwhile::gateGone, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.meanwhile));
    FakeConsentSession session(SessionRole::Controller);
    auto gate = std::make_unique<ConsentGate>(session);
    gate->watchForAcceptance();
    if (c.meanwhile == Meanwhile::phaseMoved) session.sessionPhase = SessionPhase::live();
    if (c.meanwhile == Meanwhile::hostAnswered) session.descriptionArrived = true;
    if (c.meanwhile == Meanwhile::stopped) gate->stopAwaitingAcceptance();
    if (c.meanwhile == Meanwhile::gateGone) gate.reset();
    // One millisecond before the delay is over nothing may show, in the first case either.
    session.manualClock.advance(ConsentGate::acceptanceDelay - 1ms);
    settle();
    EXPECT_FALSE(session.awaiting);
    session.manualClock.advance(1ms);
    settle();
    EXPECT_EQ(session.awaiting, c.awaiting);
    EXPECT_EQ(session.eventsOf<event::AwaitingPeerAcceptance>().size(), c.awaiting ? 1u : 0u);
  }

  // Stopping clears a shown wait without an event.
  FakeConsentSession session(SessionRole::Controller);
  ConsentGate gate(session);
  // Set directly, as if the delay had passed, so the event list stays empty and an event sent by
  // stopping would be noticed.
  session.awaiting = true;
  gate.stopAwaitingAcceptance();
  EXPECT_FALSE(session.awaiting);
  EXPECT_TRUE(session.events.empty());
}

// Runs the same prompt twice and ends it once with an allow and once with a decline. Up to
// dismissConsent both runs are identical, so the difference in the held signals comes from the
// outcome alone.
TEST(ConsentGateStage, APromptIsPublishedAnsweredOnceAndItsHeldSignalsSurviveOnlyAnAllow) {
  for (const auto outcome : {ConsentOutcome::Allowed, ConsentOutcome::Declined}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    FakeConsentSession session(SessionRole::Host);
    FakeConsentSession controller(SessionRole::Controller);
    const auto controllerKey = controller.identityStore->publicKeyBase64();
    const auto prompt = session.promptFor(controllerKey);
    ASSERT_TRUE(prompt.has_value());
    ConsentGate gate(session);

    ASSERT_TRUE(testing::runTask(gate.presentConsent(prompt->expiresAt, prompt->promptID, false)));
    ASSERT_TRUE(session.request.has_value());
    EXPECT_EQ(session.request->promptID, prompt->promptID);
    // The Device ID is the one in the grant, while the fingerprint is made from the key the
    // exchange proved.
    EXPECT_EQ(session.request->controllerDeviceID, std::string(CoordinatorTestRig::controllerDeviceID));
    EXPECT_EQ(session.request->controllerFingerprint, TolvaneCore::DevicePublicKey::fingerprint(controllerKey));
    EXPECT_EQ(session.request->expiresAt, prompt->expiresAt);
    EXPECT_EQ(session.eventsOf<event::ConsentRequested>().size(), 1u);

    // An answer to another prompt is ignored; the open one's answer goes to the machine.
    ASSERT_TRUE(testing::runTask(gate.answerConsent(true, "another prompt")));
    EXPECT_TRUE(session.answers.empty());
    ASSERT_TRUE(testing::runTask(gate.answerConsent(true, prompt->promptID)));
    // Passing the answer on does not close the prompt. The gate leaves the decision to the
    // machine, and the request goes away when dismissConsent is called with the outcome.
    EXPECT_EQ(session.answers, (std::vector<std::pair<bool, std::string>>{{true, prompt->promptID}}));

    const std::string sessionID = *session.stateMachine.sessionID();
    gate.holdDescription(SDPPayload{sessionID, "offer", description("0F:FE"), std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt});
    // Seventy are offered and 64 fit; the last six are not kept.
    for (int i = 0; i < 70; ++i)
      gate.holdCandidate(ICEPayload{sessionID, candidate(i), "0", 0});
    EXPECT_EQ(gate.heldCandidates().size(), ConsentGate::heldCandidateLimit);

    gate.dismissConsent(outcome);
    EXPECT_FALSE(session.request.has_value());
    const bool allowed = outcome == ConsentOutcome::Allowed;
    // An allow keeps the held signals for the release that follows, so a dismissal must not empty
    // the queues by itself.
    EXPECT_EQ(gate.heldDescription().has_value(), allowed);
    EXPECT_EQ(gate.heldCandidates().empty(), !allowed);
    const auto ends = session.eventsOf<event::ConsentEnded>();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].outcome, outcome);
    EXPECT_FALSE(ends[0].automatic);

    // Clearing forgets whatever is still held.
    gate.clearConsentState();
    EXPECT_FALSE(gate.heldDescription().has_value());
    EXPECT_TRUE(gate.heldCandidates().empty());
  }
}

// A key that is not valid has no fingerprint to show the user. The gate then answers false for
// that prompt, so the machine is not left waiting for an answer to something that was never on the
// screen.
TEST(ConsentGateStage, APromptForAControllerThatCannotBeShownIsDeclinedAtOnce) {
  FakeConsentSession session(SessionRole::Host);
  const auto prompt = session.promptFor("not a device key");
  ASSERT_TRUE(prompt.has_value());
  ConsentGate gate(session);
  ASSERT_TRUE(testing::runTask(gate.presentConsent(prompt->expiresAt, prompt->promptID, false)));
  EXPECT_FALSE(session.request.has_value());
  EXPECT_EQ(session.answers, (std::vector<std::pair<bool, std::string>>{{false, prompt->promptID}}));
  EXPECT_TRUE(session.eventsOf<event::ConsentRequested>().empty());
}

}  // namespace
}  // namespace farhand
