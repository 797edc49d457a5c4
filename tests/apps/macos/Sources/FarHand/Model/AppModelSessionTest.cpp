// AppModel's coordinator events and session operations: the event table, keyboard capture, connect,
// ending a session before a new access code, and the derived values.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <functional>

#include "AppModelProbe.h"
#include "AppModelTestRig.h"
#include "CoordinatorTestRig.h"
#include "FarHand/Host/HostHero.h"
#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "TolvaneCore/PakeExchange.h"
#include "TolvaneCore/SdpAuth.h"
#include "TolvaneCore/SessionGrantLike.h"
#include "WrapperTestKey.h"

namespace farhand {
namespace {

using testing::AppModelTestRig;
using testing::settle;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;
namespace event = coordinator_event;

constexpr const char *sessionID = "0123456789abcdef0123456789abcdef";

class Grant final : public TolvaneCore::SessionGrantLike {
 public:
  std::string_view sessionId() const override { return sessionID; }
  std::string_view sessionToken() const override { return "token-1"; }
  std::string_view hostDeviceId() const override { return "123456789"; }
  std::string_view controllerDeviceId() const override { return "987654321"; }
};

// Feeds the coordinator's state machine as its events would (no peer connection) and publishes the
// phase, as the coordinator does after each event.
void inMachine(AppModelTestRig &rig,
               const std::function<void(TolvaneCore::SessionStateMachine &, TolvaneCore::CoreDate)> &feed) {
  SessionCoordinatorProbe probe(*rig.coordinator().coordinator);
  feed(probe.machine(), rig.clock->now());
  probe.syncPhase();
}

// Starts a controller's attempt: the request and the grant, nothing answered yet.
void startAttempt(AppModelTestRig &rig) {
  inMachine(rig, [](auto &machine, auto now) {
    machine.connectRequested("123456789", "R5TD9HC2N6JB", false);
    machine.sessionGranted(Grant(), now);
  });
  ASSERT_EQ(rig.coordinator().coordinator->phase(), SessionPhase::connecting());
}

// Brings the session to live: (a controller's request,) the grant, the proved access code, ICE
// connected. The published phase follows, with its event.
void goLive(AppModelTestRig &rig) {
  const bool controller = rig.coordinator().role == SessionRole::Controller;
  inMachine(rig, [controller](auto &machine, auto now) {
    if (controller) machine.connectRequested("123456789", "R5TD9HC2N6JB", false);
    machine.sessionGranted(Grant(), now);
    machine.pakeSucceeded(now);
    machine.iceStateChanged(TolvaneCore::ICELinkState::Connected, now);
  });
  ASSERT_EQ(rig.coordinator().coordinator->phase(), SessionPhase::live());
}

// Ends the session as the peer's bye would.
void closeSession(AppModelTestRig &rig, const std::string &reason) {
  inMachine(rig, [&](auto &machine, auto) { machine.closeLocally(reason); });
}

// Gives the session up as its own time-outs do (a bye, then closed).
void giveUp(AppModelTestRig &rig, const std::string &reason) {
  inMachine(rig, [&](auto &machine, auto) { machine.userEnded(reason); });
}

// The peer connection's state as the transport reports it.
void iceState(AppModelTestRig &rig, TolvaneCore::ICELinkState state) {
  inMachine(rig, [state](auto &machine, auto now) { machine.iceStateChanged(state, now); });
}

TEST(AppModelSession, EventTable) {
  struct Case {
    const char *name;
    CoordinatorEvent event;
    std::function<void(AppModel &, AppModelTestRig &)> check;
  };
  const auto presence = [](PresenceState state, const char *explanation) {
    return [=](AppModel &model, AppModelTestRig &) {
      EXPECT_EQ(model.selfPresence()->state(), state);
      EXPECT_EQ(model.selfPresence()->explanation(), QString::fromUtf8(explanation));
      EXPECT_EQ(model.signalingReady(), state == PresenceState::online);
    };
  };
  ConsentRequest request;
  request.promptID = "p1";
  const std::vector<Case> cases = {
      // The idle-sleep lock is asked for after the event and not granted yet: no promise of it.
      {"signalling authenticated", event::SignalingStateChanged{SignalingState::authenticated("111222333")},
       presence(PresenceState::online,
                "This computer is reachable. Another computer can connect with the Device ID and access code above.")},
      {"signalling waiting to retry", event::SignalingStateChanged{SignalingState::waitingToRetry(2)},
       presence(PresenceState::offline,
                "Cannot reach Tamberlowen, so no one can connect to this computer right now. Retrying automatically.")},
      {"signalling stopped", event::SignalingStateChanged{SignalingState::stopped("Stopped for a reason.")},
       presence(PresenceState::offline, "Stopped for a reason.")},
      {"signalling idle", event::SignalingStateChanged{SignalingState::idle()},
       presence(PresenceState::unknown, "Not connected.")},
      {"signalling connecting", event::SignalingStateChanged{SignalingState::connecting()},
       presence(PresenceState::unknown, "Connecting to Tamberlowen\u2026")},
      {"signalling authenticating", event::SignalingStateChanged{SignalingState::authenticating()},
       presence(PresenceState::unknown, "Connecting to Tamberlowen\u2026")},
      {"a silent reconnect clears the error", event::SilentReconnect{"no_session"},
       [](AppModel &model, AppModelTestRig &) { EXPECT_FALSE(model.connectError()); }},
      {"a round trip of 0.0624 s", event::RoundTrip{0.0624},
       [](AppModel &model, AppModelTestRig &) { EXPECT_EQ(model.lastRoundTripMs(), std::optional<qint64>(62)); }},
      {"a round trip of 0.0625 s", event::RoundTrip{0.0625},
       [](AppModel &model, AppModelTestRig &) { EXPECT_EQ(model.lastRoundTripMs(), std::optional<qint64>(63)); }},
      {"a round trip that is not finite", event::RoundTrip{std::numeric_limits<double>::infinity()},
       [](AppModel &model, AppModelTestRig &) { EXPECT_EQ(model.lastRoundTripMs(), std::optional<qint64>(7)); }},
      {"a failed connect", event::ConnectFailed{ConnectFailure::authFailed()},
       [](AppModel &model, AppModelTestRig &) {
         EXPECT_EQ(model.connectError(),
                   QStringLiteral("The access code was not accepted. Check it on the other computer; after several "
                                  "wrong codes it refuses codes from this computer for a while."));
         EXPECT_FALSE(model.isConnecting());
       }},
      {"a host key that changed", event::ConnectFailed{ConnectFailure::other("host_key_changed", "changed")},
       [](AppModel &model, AppModelTestRig &) {
         EXPECT_FALSE(model.connectError());
         EXPECT_FALSE(model.isConnecting());
       }},
      {"a phase other than connecting", event::Phase{SessionPhase::idle()},
       [](AppModel &model, AppModelTestRig &) {
         EXPECT_FALSE(model.isConnecting());
         EXPECT_EQ(model.sessionState(), SessionState::idle());
       }},
      {"a consent request", event::ConsentRequested{request},
       [](AppModel &, AppModelTestRig &rig) {
         EXPECT_EQ(*rig.notifications, std::vector<std::string>{"notify p1"});
       }},
      {"the end of a consent", event::ConsentEnded{TolvaneCore::ConsentOutcome::Declined, false},
       [](AppModel &, AppModelTestRig &rig) { EXPECT_EQ(*rig.notifications, std::vector<std::string>{"withdraw"}); }},
      {"any other event", event::Gesture{"mission_control"},
       [](AppModel &model, AppModelTestRig &rig) {
         // Nothing of its own; the session state follows the coordinator all the same.
         EXPECT_EQ(model.connectError(), QStringLiteral("earlier"));
         EXPECT_TRUE(model.isConnecting());
         EXPECT_EQ(model.sessionState(), SessionState::idle());
         EXPECT_TRUE(rig.notifications->empty());
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    auto model = rig.makeModel();
    AppModelProbe probe(*model);
    probe.setConnectError(QStringLiteral("earlier"));
    probe.setIsConnecting(true);
    probe.setLastRoundTripMs(7);
    probe.setSessionState(SessionState::connected("stale"));
    model->apply(c.event);
    c.check(*model, rig);
    settle();
  }
}

// The reachable sentence promises that this computer stays awake only once the power backend has
// granted the idle-sleep lock; it follows the backend's later answer, and a refusal keeps it short.
TEST(AppModelSession, ReachableSentenceFollowsTheIdleSleepLock) {
  const QString withLock = QStringLiteral(
      "This computer is reachable. Another computer can connect with the Device ID and access code above, and this "
      "computer will not fall asleep on its own while it is.");
  const QString withoutLock =
      QStringLiteral("This computer is reachable. Another computer can connect with the Device ID and access code above.");
  const struct {
    const char *name;
    bool refused;
  } cases[] = {{"granted", false}, {"refused", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    auto model = rig.makeModel();
    if (c.refused) {
      rig.power->refuse(platform::PowerAssertionType::preventUserIdleSystemSleep,
                        {platform::PowerFailure::Kind::serviceAbsent, "org.freedesktop.login1 is not on the system bus"});
    }
    QSignalSpy lockChanges(model.get(), &AppModel::keepsSystemAwakeChanged);
    rig.coordinator().signaling->authenticate();
    EXPECT_EQ(model->selfPresence()->explanation(), withoutLock) << "before the backend answers";
    EXPECT_FALSE(model->keepsSystemAwake());

    rig.power->settle();
    EXPECT_EQ(model->keepsSystemAwake(), !c.refused);
    EXPECT_EQ(lockChanges.count(), c.refused ? 0 : 1);
    const QString expected = c.refused ? withoutLock : withLock;
    EXPECT_EQ(model->selfPresence()->explanation(), expected);
    // The host card's notes carry the same sentence.
    const HostHeroState hero = HostHero::stateFor(*model, false);
    EXPECT_TRUE(std::any_of(hero.notes.begin(), hero.notes.end(), [&](const auto &note) { return note.text == expected; }));

    // Losing the service lets the lock go; the retrying sentence is not touched by the release.
    rig.coordinator().signaling->setState(SignalingState::waitingToRetry(2));
    EXPECT_FALSE(model->keepsSystemAwake());
    EXPECT_NE(model->selfPresence()->explanation(), withLock);
    settle();
  }
}

// A host that cannot encode its screen ends every session at once: its reachable sentence says that
// connecting will not show its screen until the packages are installed, whether or not the
// idle-sleep lock is held, and the host card's notes never promise a connection. A controller's own
// gap changes nothing of its reachable sentence.
TEST(AppModelSession, AHostThatCannotSendItsScreenSaysConnectingWillNotShowIt) {
  const QString withLock = QStringLiteral(
      "This computer is reachable. Another computer can connect with the Device ID and access code above, and this "
      "computer will not fall asleep on its own while it is.");
  const QString withoutLock =
      QStringLiteral("This computer is reachable. Another computer can connect with the Device ID and access code above.");
  const VideoCodecGap noEncoder(PeerMediaRole::sendScreen, {{"x264enc", "gstreamer1.0-plugins-ugly"}});
  const VideoCodecGap noEncoderNorPayloader(
      PeerMediaRole::sendScreen,
      {{"x264enc", "gstreamer1.0-plugins-ugly"}, {"rtph264pay", "gstreamer1.0-plugins-good"}});
  const VideoCodecGap noDecoder(PeerMediaRole::receiveScreen, {{"avdec_h264", "gstreamer1.0-libav"}});
  const struct {
    const char *name;
    AppRole role;
    std::vector<VideoCodecGap> missing;
    QString expected;
  } cases[] = {
      {"a host without the encoder", AppRole::host, {noEncoder},
       QStringLiteral("This computer is reachable, but connecting to it will not show its screen until "
                      "gstreamer1.0-plugins-ugly is installed and Tamberlowen is opened again.")},
      {"a host without two packages", AppRole::host, {noEncoderNorPayloader},
       QStringLiteral("This computer is reachable, but connecting to it will not show its screen until "
                      "gstreamer1.0-plugins-ugly and gstreamer1.0-plugins-good are installed and Tamberlowen is "
                      "opened again.")},
      {"a host without the decoder only", AppRole::host, {noDecoder}, withLock},
      // A controller holds no idle-sleep lock.
      {"a controller without the decoder", AppRole::controller, {noDecoder}, withoutLock},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = c.role;
    rig.connections.missing = c.missing;
    auto model = rig.makeModel();
    const bool gap = c.expected != withLock && c.expected != withoutLock;
    rig.coordinator().signaling->authenticate();
    if (gap) {
      EXPECT_EQ(model->selfPresence()->explanation(), c.expected) << "before the idle-sleep lock is granted";
    }
    rig.power->settle();
    EXPECT_EQ(model->keepsSystemAwake(), c.role == AppRole::host);
    EXPECT_EQ(model->selfPresence()->state(), PresenceState::online);
    EXPECT_EQ(model->connectionStatus(), ConnectionStatus::online);
    EXPECT_EQ(model->selfPresence()->explanation(), c.expected);
    if (c.role == AppRole::host) {
      // The host card's notes: the same sentence, and none that promises a connection.
      const HostHeroState hero = HostHero::stateFor(*model, false);
      EXPECT_TRUE(std::any_of(hero.notes.begin(), hero.notes.end(),
                              [&](const auto &note) { return note.text == c.expected; }));
      EXPECT_EQ(std::any_of(hero.notes.begin(), hero.notes.end(),
                            [](const auto &note) { return note.text.contains(QStringLiteral("can connect")); }),
                !gap);
    }
    settle();
  }
}

TEST(AppModelSession, AnEventWithoutACoordinatorChangesNothing) {
  AppModelTestRig rig;
  auto model = rig.makeModel();
  AppModelProbe probe(*model);
  probe.failIdentity(QStringLiteral("broken"), false);
  probe.setSessionState(SessionState::connected("s"));
  model->apply(event::RoundTrip{0.1});
  model->apply(event::SignalingStateChanged{SignalingState::authenticated("111222333")});
  EXPECT_EQ(model->sessionState(), SessionState::connected("s"));
  EXPECT_FALSE(model->lastRoundTripMs());
  EXPECT_FALSE(model->signalingReady());
  settle();
}

TEST(AppModelSession, RealEventsOfTheCoordinatorReachTheModel) {
  AppModelTestRig rig;
  rig.unattendedAccess = true;
  auto model = rig.makeModel();
  EXPECT_EQ(model->connectionStatus(), ConnectionStatus::connecting);
  rig.coordinator().signaling->authenticate();
  EXPECT_TRUE(model->signalingReady());
  EXPECT_EQ(model->connectionStatus(), ConnectionStatus::online);
  EXPECT_EQ(model->stayAwake().state(), StayAwakeState::reachableHost);
  goLive(rig);
  EXPECT_EQ(model->sessionState(), SessionState::connected(sessionID));
  EXPECT_EQ(model->connectionStatus(), ConnectionStatus::sessionActive);
  EXPECT_TRUE(model->hostSessionIsOpen());
  EXPECT_FALSE(model->showsRemoteScreen());  // a host never shows the remote screen
  EXPECT_EQ(model->stayAwake().state(), StayAwakeState::session);
  // The peer connection fails: the session reconnects.
  iceState(rig, TolvaneCore::ICELinkState::Failed);
  ASSERT_EQ(rig.coordinator().coordinator->phase(), SessionPhase::reconnecting());
  EXPECT_EQ(model->connectionStatus(), ConnectionStatus::reconnecting);
  settle();
}

TEST(AppModelSession, KeyboardCaptureFollowsWantSessionAndActivation) {
  struct Case {
    const char *name;
    AppRole role;
    bool live;
    bool appActive;
    bool want;
    bool expectedInstalled;
    bool expectedActive;
  };
  const std::vector<Case> cases = {
      {"controller, live, active, wanted", AppRole::controller, true, true, true, true, true},
      {"controller, live, inactive, wanted", AppRole::controller, true, false, true, true, false},
      {"controller, live, active, not wanted", AppRole::controller, true, true, false, false, false},
      {"controller, no session, wanted", AppRole::controller, false, true, true, false, false},
      {"host, live, wanted", AppRole::host, true, true, true, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = c.role;
    rig.unattendedAccess = true;
    auto model = rig.makeModel();
    if (c.live) goLive(rig);
    model->setAppActive(c.appActive);
    model->setCaptureKeyboard(c.want);
    EXPECT_EQ(model->keyboardCapture().isInstalled(), c.expectedInstalled);
    EXPECT_EQ(model->keyboardCaptureActive(), c.expectedActive);
    EXPECT_EQ(model->keyboardCapture().isCapturing(), c.expectedActive);
    EXPECT_EQ(rig.keyboardGrab->grabbed, c.expectedActive);
    settle();
  }
}

TEST(AppModelSession, KeyboardCapturePausesWhileInactiveAndEndsWithTheSession) {
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  goLive(rig);
  model->setCaptureKeyboard(true);
  ASSERT_TRUE(model->keyboardCaptureActive());
  const int grabs = rig.keyboardGrab->grabs;

  model->setAppActive(false);
  EXPECT_FALSE(model->keyboardCaptureActive());
  EXPECT_FALSE(rig.keyboardGrab->grabbed);
  EXPECT_TRUE(model->keyboardCapture().isInstalled());
  model->setAppActive(true);
  EXPECT_TRUE(model->keyboardCaptureActive());
  EXPECT_EQ(rig.keyboardGrab->grabs, grabs + 1);  // capturing again, no new trial grab

  // The escape chord gives the keyboard back.
  rig.keyboardGrab->press(platform::CapturedKey{platform::CapturedKey::Kind::keyDown,
                                                KeyboardCaptureTap::escapeHatchKeycode,
                                                KeyboardCaptureTap::escapeHatchModifiers});
  EXPECT_FALSE(model->captureKeyboard());
  EXPECT_FALSE(model->keyboardCaptureActive());

  // Leaving the session turns the wish off.
  model->setCaptureKeyboard(true);
  ASSERT_TRUE(model->keyboardCaptureActive());
  closeSession(rig, "host_ended");
  EXPECT_FALSE(model->captureKeyboard());
  EXPECT_FALSE(model->keyboardCaptureActive());
  EXPECT_FALSE(model->keyboardCapture().isInstalled());
  settle();
}

TEST(AppModelSession, AKeyboardTapThatCannotBeInstalledTurnsCaptureOff) {
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  goLive(rig);
  rig.keyboardGrab->trusted = false;
  model->setCaptureKeyboard(true);
  EXPECT_FALSE(model->captureKeyboard());
  EXPECT_FALSE(model->keyboardCaptureActive());
  EXPECT_EQ(model->keyboardCaptureProblem(), QString::fromUtf8(KeyboardCaptureTap::noPermissionProblem.data(),
                                                               KeyboardCaptureTap::noPermissionProblem.size()));
  settle();
}

TEST(AppModelSession, ABurstOfChangesReachesViewsOncePerEventLoopPassAndAnEqualValueNotAtAll) {
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  goLive(rig);
  settle();
  QSignalSpy changes(model.get(), &AppModel::changed);
  QSignalSpy roundTrips(model.get(), &AppModel::lastRoundTripMsChanged);
  QSignalSpy sessionStates(model.get(), &AppModel::sessionStateChanged);

  // A burst of coordinator events, as one input message brings: one changed() once the loop runs.
  model->apply(event::RoundTrip{0.010});
  model->apply(event::RoundTrip{0.020});
  emit model->coordinator()->injectedEventCountChanged();
  model->apply(event::SignalingStateChanged{SignalingState::authenticated("987654321")});
  EXPECT_EQ(changes.count(), 0) << "nothing before the event loop runs";
  EXPECT_EQ(roundTrips.count(), 2) << "a field's own signal is immediate";
  EXPECT_EQ(sessionStates.count(), 0) << "every event re-assigned the same session state";
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.count(), 1);
  settle();
  EXPECT_EQ(changes.count(), 1);

  // Equal assignments: no signal of any kind.
  AppModelProbe probe(*model);
  model->apply(event::RoundTrip{0.020});
  probe.setSessionState(model->sessionState());
  probe.setConnectError(model->connectError());
  probe.setIsConnecting(model->isConnecting());
  settle();
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(roundTrips.count(), 2);

  // The coordinator's injected-event counter alone still notifies, once per pass.
  emit model->coordinator()->injectedEventCountChanged();
  emit model->coordinator()->injectedEventCountChanged();
  settle();
  EXPECT_EQ(changes.count(), 2);

  // A change made while changed() is being delivered comes in the next pass.
  QObject::connect(model.get(), &AppModel::changed, model.get(),
                   [&] { if (changes.count() == 3) probe.setLastRoundTripMs(99); });
  probe.setLastRoundTripMs(50);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.count(), 3);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.count(), 4);

  // Every assignment of captureKeyboard applies keyboard capture, an equal one too: a tap that
  // went away is installed again, without a change.
  model->setCaptureKeyboard(true);
  ASSERT_TRUE(model->keyboardCapture().isInstalled());
  settle();
  const auto before = changes.count();
  model->keyboardCapture().uninstall();
  model->setCaptureKeyboard(true);
  EXPECT_TRUE(model->keyboardCapture().isInstalled());
  settle();
  EXPECT_EQ(changes.count(), before);
}

TEST(AppModelSession, ConnectRefusals) {
  struct Case {
    const char *name;
    QString deviceID;
    QString accessCode;
    bool withIdentity;
    QString expectedError;
    QString expectedSavedDeviceID;
  };
  const std::vector<Case> cases = {
      {"eight digits", QStringLiteral("12345678"), QStringLiteral("R5TD-9HC2-N6JB"), true,
       QStringLiteral("A Device ID is nine digits, for example 482 719 351."), QString()},
      {"a short access code", QStringLiteral("123 456 789"), QStringLiteral("R5TD"), true,
       QStringLiteral("An access code is twelve characters, for example R5TD-9HC2-N6JB."), QStringLiteral("123456789")},
      {"not signed in to the service", QStringLiteral("123456789"), QStringLiteral("R5TD-9HC2-N6JB"), true,
       QStringLiteral("Not connected to Tamberlowen yet. Try again in a moment."), QStringLiteral("123456789")},
      {"no identity", QStringLiteral("123456789"), QStringLiteral("R5TD-9HC2-N6JB"), false,
       QStringLiteral("Not connected to Tamberlowen yet. Try again in a moment."), QStringLiteral("123456789")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = AppRole::controller;
    auto model = rig.makeModel();
    if (!c.withIdentity) AppModelProbe(*model).failIdentity(QStringLiteral("broken"), false);
    if (c.withIdentity && c.expectedError.startsWith(QStringLiteral("A"))) rig.coordinator().signaling->authenticate();
    ASSERT_TRUE(testing::runTask(model->connect(c.deviceID, c.accessCode, true, QStringLiteral(" Desk "))));
    EXPECT_EQ(model->connectError(), c.expectedError);
    EXPECT_EQ(model->sessionState(), SessionState::idle());
    EXPECT_FALSE(model->isConnecting());
    // The peer is saved all the same (the settings keep only nine-digit Device IDs).
    EXPECT_EQ(model->settings()->savedPeerLabel(), QStringLiteral("Desk"));
    EXPECT_EQ(model->settings()->savedPeerDeviceID(), c.expectedSavedDeviceID);
    EXPECT_TRUE(model->settings()->rememberPeerCode());
    settle();
  }
}

TEST(AppModelSession, ConnectHandsTheRequestToTheCoordinator) {
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  rig.coordinator().signaling->authenticate();
  model->identity()->secrets().rememberPeerCode("R5TD9HC2N6JB", "123456789");

  // Remember off forgets the code remembered for that host before the request goes out.
  // The request waits for the service's answer; the model shows it under way meanwhile.
  auto done = std::make_shared<bool>(false);
  testing::markDone(
      model->connect(QStringLiteral("123 456 789"), QStringLiteral("r5td-9hc2-n6jb"), false, QStringLiteral("Desk")),
      done);
  settle();
  EXPECT_FALSE(*done);
  EXPECT_EQ(model->rememberedPeerCode(QStringLiteral("123456789")), QString());
  EXPECT_FALSE(model->connectError());
  EXPECT_TRUE(model->isConnecting());
  const auto &calls = rig.coordinator().signaling->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "connectRequest 123456789"), calls.end());
  EXPECT_EQ(model->presenceSource()->watchedDeviceID(), std::optional<std::string>("123456789"));
  // The service refuses: the error shows and connecting ends.
  rig.coordinator().signaling->connectReplies.answer(SignalingFailure(WireError::protocolError("busy", "busy")));
  settle();
  EXPECT_TRUE(*done);
  EXPECT_EQ(model->connectError(), QStringLiteral("That computer already has a controller connected."));
  EXPECT_FALSE(model->isConnecting());
}

TEST(AppModelSession, ANewAccessCodeFirstEndsTheSession) {
  struct Case {
    const char *name;
    // Keeps the session open after the bye (capture still running).
    bool staysOpen;
  };
  for (const auto &c : {Case{"the session closes", false}, Case{"the session stays open", true}}) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.unattendedAccess = true;
    auto model = rig.makeModel();
    rig.coordinator().signaling->authenticate();
    goLive(rig);
    if (c.staysOpen) {
      SessionCoordinatorProbe(*rig.coordinator().coordinator).setCaptureState(CaptureState::running(64, 48, 30));
    }
    model->identity()->secrets().recordTrustedController(DeviceKey().publicKeyBase64(), "987 654 321",
                                                         std::chrono::floor<std::chrono::seconds>(
                                                             std::chrono::system_clock::now()));
    ASSERT_EQ(model->trustedControllers().size(), 1u);
    const auto before = model->identity()->accessCode();
    auto *firstSignaling = rig.coordinator().signaling;

    auto done = std::make_shared<bool>(false);
    testing::markDone(model->refreshAccessCode(), done);
    settle();
    ASSERT_FALSE(firstSignaling->byes.empty());
    EXPECT_EQ(firstSignaling->byes.back().reason, "user_ended");
    EXPECT_EQ(model->sessionState(), SessionState::idle());
    if (c.staysOpen) {
      rig.clock->advance(std::chrono::milliseconds(2950));
      settle();
      EXPECT_FALSE(*done);
      EXPECT_EQ(model->identity()->accessCode(), before);
      EXPECT_EQ(rig.coordinators.size(), 1u);
      rig.clock->advance(std::chrono::milliseconds(100));
      settle();
      EXPECT_EQ(rig.coordinators.size(), 2u);  // the forced restart
    } else {
      rig.clock->advance(std::chrono::milliseconds(50));
      settle();
      EXPECT_EQ(rig.coordinators.size(), 1u);
    }
    EXPECT_TRUE(*done);
    EXPECT_NE(model->identity()->accessCode(), before);
    EXPECT_TRUE(model->trustedControllers().empty());
    EXPECT_FALSE(model->connectError());
  }
}

// A deliberate quit ends an open session as Disconnect does (its bye goes out first) and quits once
// the session closed, waiting at most 1 s for it; without a session it quits at once.
TEST(AppModelSession, AQuitFirstEndsAnOpenSessionWithItsBye) {
  struct Case {
    const char *name;
    AppRole role;
    bool live;
    bool staysOpen;  // capture still running after the bye
  };
  const Case cases[] = {
      {"a host's live session", AppRole::host, true, false},
      {"a controller's live session", AppRole::controller, true, false},
      {"no session", AppRole::host, false, false},
      {"a session that does not close", AppRole::host, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = c.role;
    rig.unattendedAccess = true;
    auto model = rig.makeModel();
    rig.coordinator().signaling->authenticate();
    if (c.live) goLive(rig);
    if (c.staysOpen)
      SessionCoordinatorProbe(*rig.coordinator().coordinator).setCaptureState(CaptureState::running(64, 48, 30));
    auto *signaling = rig.coordinator().signaling;
    std::vector<std::string> seen;
    auto done = std::make_shared<bool>(false);
    testing::markDone(model->endSessionThenQuit([&] { seen.push_back("quit after " + std::to_string(signaling->byes.size()) + " bye"); }),
                      done);
    settle();
    if (!c.live) {
      EXPECT_TRUE(*done);
      EXPECT_EQ(seen, std::vector<std::string>{"quit after 0 bye"});
      continue;
    }
    ASSERT_EQ(signaling->byes.size(), 1u);
    EXPECT_EQ(signaling->byes[0].reason, "user_ended");
    if (c.staysOpen) {
      rig.clock->advance(std::chrono::milliseconds(950));
      settle();
      EXPECT_TRUE(seen.empty()) << "quit before the grace ran out";
      rig.clock->advance(std::chrono::milliseconds(100));
      settle();
      EXPECT_EQ(rig.coordinators.size(), 1u) << "a quit forces no transport restart";
    }
    EXPECT_TRUE(*done);
    EXPECT_EQ(seen, std::vector<std::string>{"quit after 1 bye"});
  }
}

// A controller's session given up because its connection failed leaves the reason on the screen:
// a lost connection once the session had been live, an unanswered attempt before that (also when
// an earlier session of the same coordinator had been live). Any other ending, and a host's, leave
// no error.
TEST(AppModelSession, AControllersFailedSessionSaysWhyByWhetherItWasLive) {
  enum class Before { live, attempt, liveThenNewAttempt };
  struct Case {
    const char *name;
    AppRole role;
    Before before;
    const char *reason;
    std::optional<QString> error;
  };
  const QString lost = QStringLiteral("The session ended: the connection to the other computer was lost.");
  const QString noAnswer = QStringLiteral(
      "The other computer did not answer in time. Check that Tamberlowen is open on that computer and sharing it.");
  const Case cases[] = {
      {"controller, live, failed", AppRole::controller, Before::live, "failed", lost},
      {"controller, never live, failed", AppRole::controller, Before::attempt, "failed", noAnswer},
      {"controller, an earlier session live, this one never, failed", AppRole::controller, Before::liveThenNewAttempt,
       "failed", noAnswer},
      {"controller, live, user_ended", AppRole::controller, Before::live, "user_ended", std::nullopt},
      {"controller, never live, user_ended", AppRole::controller, Before::attempt, "user_ended", std::nullopt},
      {"host, live, failed", AppRole::host, Before::live, "failed", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = c.role;
    rig.unattendedAccess = true;
    auto model = rig.makeModel();
    rig.coordinator().signaling->authenticate();
    if (c.before == Before::attempt) {
      startAttempt(rig);
    } else {
      goLive(rig);
    }
    if (c.before == Before::liveThenNewAttempt) {
      closeSession(rig, "user_ended");
      startAttempt(rig);
    }
    giveUp(rig, c.reason);
    EXPECT_EQ(model->connectError(), c.error);
    EXPECT_FALSE(model->sessionEndNote());
    settle();
    EXPECT_EQ(model->connectError(), c.error);
  }
}

// A controller's attempt that fails before it was ever live, each cause produced for real through the
// coordinator, leaves the sentence of the side it happened on: this computer's signalling link
// (its step not sent, or the link closed after the step went out or after the check), its own side
// of the access-code check (not built, or the host's message not usable), the service (silent when
// the step's or the peer connection's start time-out asks it), the host's step or description that
// never came while the service answers, the host giving up its check, or a peer connection that
// failed after the host's description came (the network). None blames an unanswered host but a
// time-out with the service answering.
TEST(AppModelSession, AnAttemptThatFailsBeforeItIsLiveNamesTheSideItFailedOn) {
  enum class Cause {
    stepNotSent,
    exchangeNotBuilt,
    unusableStep,
    linkLostAfterStep,
    linkLostAndBack,
    linkLostWhileAsked,
    serviceSilent,
    stepTimeOut,
    linkLostBeforeDescription,
    serviceSilentBeforeDescription,
    descriptionNeverCame,
    hostGaveUp,
    iceFailed
  };
  struct Case {
    const char *name;
    Cause cause;
    const char *sentence;
    // How the session ended: "timeout" when the peer connection's start time-out ended it.
    const char *end = "failed";
  };
  // (Diagnostics are on: each sentence stands as it is, with no code after it.)
  const Case cases[] = {
      {"this computer's step is refused by its signalling link", Cause::stepNotSent,
       "Not connected to Tamberlowen yet. Try again in a moment."},
      {"this computer cannot build its side of the check", Cause::exchangeNotBuilt,
       "The access-code check failed: this computer could not start it. Try again."},
      {"the host's step cannot be used", Cause::unusableStep,
       "The access-code check failed: this computer could not use the other computer's message. Try again."},
      {"the link closes after this computer's step went out", Cause::linkLostAfterStep,
       "This computer lost its connection to Tamberlowen. Try again in a moment."},
      {"the link closes and is back before the time-out", Cause::linkLostAndBack,
       "This computer lost its connection to Tamberlowen. Try again in a moment."},
      {"the link closes while the service is asked", Cause::linkLostWhileAsked,
       "This computer lost its connection to Tamberlowen. Try again in a moment."},
      {"the service falls silent, neither answering nor closing", Cause::serviceSilent,
       "Tamberlowen did not answer in time. Try again."},
      {"the host's step never comes, the service answering", Cause::stepTimeOut,
       "The other computer did not answer in time. Check that Tamberlowen is open on that computer and sharing it."},
      {"the link closes after the check, before the host's description", Cause::linkLostBeforeDescription,
       "This computer lost its connection to Tamberlowen. Try again in a moment.", "timeout"},
      {"the service falls silent after the check, before the host's description",
       Cause::serviceSilentBeforeDescription, "Tamberlowen did not answer in time. Try again.", "timeout"},
      {"the host's description never comes, the service answering", Cause::descriptionNeverCame,
       "The other computer did not answer in time. Ask someone there to allow the connection, or turn on unattended "
       "access on that computer.",
       "timeout"},
      {"the host gives up its check", Cause::hostGaveUp,
       "The access-code check failed on the other computer. Try again."},
      {"the peer connection fails before it is ever up", Cause::iceFailed,
       "The two computers could not reach each other over the network. Try again, or check that no firewall blocks "
       "the connection."},
  };
  constexpr const char *code = "R5TD9HC2N6JB";
  constexpr std::chrono::seconds grace{5};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = AppRole::controller;
    rig.iceFailureGrace = static_cast<double>(grace.count());
    rig.connections.onCreate = [](platform::FakePeerConnection &connection) {
      connection.offerSdp = "v=0\r\na=fingerprint:sha-256 0F:FE\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
    };
    auto model = rig.makeModel();
    auto *signaling = rig.coordinator().signaling;
    SessionCoordinatorProbe probe(*rig.coordinator().coordinator);
    signaling->authenticate();
    wrapper_test::TestSigner hostKey;
    auto grant = testing::CoordinatorTestRig::grant(sessionID);
    grant.hostPubkey = hostKey.canonical();
    grant.controllerPubkey = model->identity()->publicKeyBase64();
    TolvaneCore::PakeExchange host(SessionRole::Host, code, grant.hostDeviceId, sessionID, hostKey.canonical());

    if (c.cause == Cause::exchangeNotBuilt) {
      // connect() hands on only a well-formed code, so the only way to make this computer's side
      // fail to build here is a code that leaves nothing once normalised.
      probe.machine().connectRequested(grant.hostDeviceId, code, false);
      ASSERT_EQ(testing::runTask(probe.beginSession(grant, SessionRole::Controller)), true);
      testing::runTask(probe.exchange().startControllerPake(grant, "----"));
    } else {
      signaling->failSends = c.cause == Cause::stepNotSent;
      signaling->connectReplies.script(grant);
      ASSERT_TRUE(testing::runTask(
          model->connect(QStringLiteral("123456789"), QString::fromUtf8(code), false, QStringLiteral("Desk"))));
    }
    settle();
    const auto pushStep = [&](const TolvaneCore::PakeMessage &message) {
      signaling->push("pake", PakePayload(sessionID, message).toJson());
      settle();
    };
    // The host answers step 1 and the controller's step 3 completes both sides; the controller's
    // offer goes out.
    const auto completeCheck = [&] {
      ASSERT_EQ(signaling->pakes.size(), 1u);
      pushStep(*host.step(signaling->pakes[0].message()));
      ASSERT_EQ(signaling->pakes.size(), 2u);
      EXPECT_FALSE(host.step(signaling->pakes[1].message()));
      ASSERT_TRUE(host.isComplete());
      ASSERT_EQ(signaling->sdps.size(), 1u) << "the controller's offer";
    };
    // The peer connection's 45 s to start run out without the host's description.
    const auto startTimesOut = [&] {
      for (int tick = 0; tick < 91; ++tick) {
        rig.clock->advance(std::chrono::milliseconds(500));
        settle();
      }
    };
    // The step's time-out runs out; the service is then asked whether it answers.
    const auto stepTimesOut = [&] {
      ASSERT_EQ(signaling->pakes.size(), 1u) << "this computer's step went out";
      rig.clock->advance(std::chrono::seconds(10));
      settle();
    };
    const std::string probeCall = "probeService 3000ms";
    switch (c.cause) {
      case Cause::stepNotSent:
      case Cause::exchangeNotBuilt:
        break;
      case Cause::unusableStep:
        pushStep(TolvaneCore::PakeMessage{2, "bm90IGEgc3RlcA=="});
        break;
      case Cause::linkLostAfterStep:
        signaling->loseConnection(SignalingError::socketClosed("the server closed the connection"));
        settle();
        stepTimesOut();
        EXPECT_EQ(std::ranges::count(signaling->calls, probeCall), 0) << "a lost link is not asked";
        break;
      case Cause::linkLostAndBack:
        signaling->loseConnection();
        settle();
        signaling->authenticate();
        settle();
        stepTimesOut();
        break;
      case Cause::linkLostWhileAsked:
        stepTimesOut();
        ASSERT_EQ(std::ranges::count(signaling->calls, probeCall), 1);
        signaling->loseConnection();
        ASSERT_TRUE(signaling->probeReplies.answer(SignalingError::socketClosed("socket torn down")));
        settle();
        break;
      case Cause::serviceSilent:
        stepTimesOut();
        ASSERT_EQ(std::ranges::count(signaling->calls, probeCall), 1);
        rig.clock->advance(std::chrono::milliseconds(2900));
        settle();
        ASSERT_EQ(model->connectError(), std::nullopt) << "the service still has time to answer";
        rig.clock->advance(std::chrono::milliseconds(100));
        settle();
        break;
      case Cause::stepTimeOut:
        signaling->probeReplies.script(std::monostate{});
        stepTimesOut();
        EXPECT_EQ(std::ranges::count(signaling->calls, probeCall), 1);
        break;
      case Cause::hostGaveUp:
        signaling->push("bye", {{"sessionId", sessionID}, {"reason", "failed"}});
        settle();
        break;
      case Cause::linkLostBeforeDescription:
        completeCheck();
        signaling->loseConnection();
        settle();
        startTimesOut();
        EXPECT_EQ(std::ranges::count(signaling->calls, probeCall), 0) << "a lost link is not asked";
        break;
      case Cause::serviceSilentBeforeDescription:
        completeCheck();
        startTimesOut();
        ASSERT_EQ(std::ranges::count(signaling->calls, probeCall), 1);
        ASSERT_EQ(model->connectError(), std::nullopt) << "the service still has time to answer";
        rig.clock->advance(std::chrono::seconds(3));
        settle();
        break;
      case Cause::descriptionNeverCame:
        completeCheck();
        signaling->probeReplies.script(std::monostate{});
        startTimesOut();
        break;
      case Cause::iceFailed: {
        // The check completes, the controller's offer gets the host's signed answer; then the path
        // fails and the grace runs out.
        completeCheck();
        const std::string answer = "v=0\r\na=fingerprint:sha-256 A5:5A\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
        const auto signature =
            TolvaneCore::SdpAuth::sign(host, sessionID, "answer", answer, hostKey, hostKey.canonical());
        signaling->push("sdp",
                        SDPPayload::withSignature(sessionID, "answer", answer, std::nullopt, signature).toJson());
        settle();
        ASSERT_TRUE(rig.coordinator().coordinator->remoteDescriptionArrived());
        rig.connections.last()->observer().onIceConnectionStateChanged(platform::IceConnectionState::failed);
        settle();
        ASSERT_EQ(model->connectError(), std::nullopt) << "nothing is said while the grace runs";
        for (int tick = 0; tick < 2 * grace.count() + 1; ++tick) {
          rig.clock->advance(std::chrono::milliseconds(500));
          settle();
        }
        break;
      }
    }
    EXPECT_EQ(rig.coordinator().coordinator->phase(), SessionPhase::closed(c.end));
    ASSERT_TRUE(model->connectError());
    EXPECT_EQ(model->connectError()->toStdString(), c.sentence);
    EXPECT_FALSE(model->isConnecting());
  }
}

// A controller whose host ended the session (the host's bye "user_ended") says so on its connect
// screen, as a note and no failure; its own user's end, a host told by its controller, and the
// host's bye for another session say nothing. A new connect takes the note away.
TEST(AppModelSession, TheOtherComputerEndingTheSessionIsSaidAsNoFailure) {
  enum class End { hostsBye, ownEnd, byeForAnotherSession };
  struct Case {
    const char *name;
    AppRole role;
    End end;
    std::optional<QString> note;
  };
  const Case cases[] = {
      {"the host's bye", AppRole::controller, End::hostsBye, QStringLiteral("The other computer ended the session.")},
      {"the controller's own end", AppRole::controller, End::ownEnd, std::nullopt},
      {"a bye for another session", AppRole::controller, End::byeForAnotherSession, std::nullopt},
      {"a host told by its controller", AppRole::host, End::hostsBye, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = c.role;
    rig.unattendedAccess = true;
    auto model = rig.makeModel();
    auto *signaling = rig.coordinator().signaling;
    signaling->authenticate();
    goLive(rig);
    switch (c.end) {
      case End::hostsBye:
        signaling->push("bye", {{"sessionId", sessionID}, {"reason", "user_ended"}});
        break;
      case End::ownEnd:
        model->endSession();
        break;
      case End::byeForAnotherSession:
        signaling->push("bye", {{"sessionId", std::string(32, 'f')}, {"reason", "user_ended"}});
        break;
    }
    settle();
    if (c.end != End::byeForAnotherSession) {
      EXPECT_EQ(rig.coordinator().coordinator->phase(), SessionPhase::closed("user_ended"));
      EXPECT_FALSE(model->showsRemoteScreen());
    }
    EXPECT_EQ(model->sessionEndNote(), c.note);
    EXPECT_FALSE(model->connectError());
    if (c.role == AppRole::controller) {
      model->connect(QStringLiteral("123 456 789"), QStringLiteral("R5TD-9HC2-N6JB"), false, QString());
      EXPECT_FALSE(model->sessionEndNote()) << "a new connect keeps the old note";
    }
    settle();
  }
}

// While the session reconnects, the model says the other computer is away whenever, during this
// outage, it was seen gone: the service's "peer_offline" answer (an error frame with no request
// waiting; each one counts, the same answer in a later outage of the session too), or the session's
// peer's presence offline. Its presence online again gives way to the recovering words, and a
// "peer_offline" after that (a retry that reached it between its "hello" and its resume) does not
// bring them back. An answer from before the outage, another error, an outage that ended, another
// computer's presence and a session that ended say nothing; the status stays "Reconnecting…".
TEST(AppModelSession, TheOtherComputerIsAwayWheneverItWasSeenGoneDuringThisOutage) {
  using TolvaneCore::ICELinkState;
  enum class Step { outage, liveAgain, answer, otherError, online, offline, otherComputerOffline, ended };
  using enum Step;
  struct Case {
    const char *name;
    std::vector<Step> steps;
    bool away;
  };
  const Case cases[] = {
      {"an answer while live, then an outage", {answer, outage}, false},
      {"another error during an outage", {outage, otherError}, false},
      {"an answer during the outage", {outage, answer}, true},
      {"the same answer in the session's second outage", {outage, answer, liveAgain, outage, answer}, true},
      {"the same answer again in one outage", {outage, answer, otherError, answer}, true},
      {"presence offline during the outage", {outage, offline}, true},
      {"presence offline in the session's second outage", {outage, offline, online, liveAgain, outage, offline}, true},
      {"presence online after the answer: back, the restart runs", {outage, answer, online}, false},
      {"an answer after its presence came online (before its resume)", {outage, offline, online, answer}, false},
      {"an answer while its presence is online from before", {outage, online, answer, answer}, false},
      {"gone again after it was back", {outage, offline, online, answer, offline}, true},
      {"the outage ends", {outage, answer, liveAgain}, false},
      {"the next outage starts with nothing said", {outage, answer, liveAgain, outage}, false},
      {"another watched computer goes offline", {outage, otherComputerOffline}, false},
      {"the session ends", {outage, offline, ended}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AppModelTestRig rig;
    rig.role = AppRole::controller;
    auto model = rig.makeModel();
    auto *signaling = rig.coordinator().signaling;
    signaling->authenticate();
    goLive(rig);
    // As connect does, the session's peer is watched.
    rig.coordinator().coordinator->watchPeer("123456789");
    const auto presence = [&](const char *deviceID, bool online) {
      signaling->push("presence", {{"deviceId", deviceID}, {"online", online}, {"since", 0}});
    };
    for (const Step step : c.steps) {
      switch (step) {
        case outage:
          iceState(rig, ICELinkState::Disconnected);
          ASSERT_EQ(rig.coordinator().coordinator->phase(), SessionPhase::reconnecting());
          break;
        case liveAgain:
          iceState(rig, ICELinkState::Connected);
          ASSERT_EQ(rig.coordinator().coordinator->phase(), SessionPhase::live());
          break;
        case answer:
          signaling->push("error", {{"code", "peer_offline"}, {"message", "the other computer is not connected"}});
          break;
        case otherError:
          signaling->push("error", {{"code", "internal"}, {"message", "try later"}});
          break;
        case online:
          presence("123456789", true);
          break;
        case offline:
          presence("123456789", false);
          break;
        case otherComputerOffline:
          rig.coordinator().coordinator->watchPeer("555666777");
          presence("555666777", false);
          break;
        case ended:
          giveUp(rig, "failed");
          break;
      }
      settle();
    }
    EXPECT_EQ(model->peerAwayWhileReconnecting(), c.away);
    if (c.away) {
      EXPECT_EQ(model->connectionStatus(), ConnectionStatus::reconnecting);
      EXPECT_TRUE(model->showsRemoteScreen());
    }
    if (c.steps.back() == ended) {
      EXPECT_EQ(model->connectError(),
                QStringLiteral("The session ended: the connection to the other computer was lost."));
    }
  }
}

TEST(AppModelSession, DerivedValuesByRole) {
  AppModelTestRig rig;
  rig.role = AppRole::controller;
  auto model = rig.makeModel();
  SessionCoordinatorProbe probe(*rig.coordinator().coordinator);
  probe.setAwaitingPeerAcceptance(true);
  EXPECT_TRUE(model->awaitingPeerAcceptance());
  EXPECT_FALSE(model->consentRequest());
  goLive(rig);
  EXPECT_TRUE(model->showsRemoteScreen());
  AppModelProbe(*model).setIdentityError(QStringLiteral("broken"));
  EXPECT_FALSE(model->showsRemoteScreen());
  AppModelProbe(*model).setIdentityError(std::nullopt);
  model->settings()->setRole(AppRole::host);
  EXPECT_FALSE(model->awaitingPeerAcceptance());
  EXPECT_FALSE(model->showsRemoteScreen());
  settle();
}

}  // namespace
}  // namespace farhand
