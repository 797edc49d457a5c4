/*
 * Feeds session events into a fresh state machine and compares the returned action lists, order
 * included, with what the caller is expected to carry out. Time is passed in as an argument, so
 * the cases place events and ticks a millisecond before and at a deadline without sleeping. The
 * usual path is signalling authenticated, session granted, key exchange done, ICE up, then ticks
 * that fire the timers. Between steps the cases read the record for state that the actions don't
 * show. Refused input returns an empty list and leaves an error for take_input_error.
 */
#include "fh_session/session_state_machine.h"

#include <gtest/gtest.h>

#include <limits>

#include "session_test_support.h"

namespace fh_session {
namespace {

using namespace action;
using namespace testing_support;
using Kind = SessionPhase::Kind;
using input::InputError;

// A controller whose session is granted at kStart with signalling up and its peer started.
SessionStateMachine started_controller() {
  auto m = machine(SessionRole::Controller);
  m.signaling_authenticated(std::nullopt);
  m.session_granted(grant(), kStart);
  m.pake_succeeded(kStart);
  return m;
}

// Takes the started controller to a connected ICE link at kStart + 100, which makes the phase live
// and disarms the peer-start timeout. Tests that use it measure their later stamps from kStart.
SessionStateMachine live_controller() {
  auto m = started_controller();
  m.ice_state_changed(IceLinkState::Connected, kStart + 100);
  return m;
}

TEST(SessionControllerLifeCycle, ConnectsGrantsStartsAndGoesLive) {
  auto m = machine(SessionRole::Controller);
  // Signalling is not authenticated yet, so the request is only held in the record. The next
  // authentication sends it.
  EXPECT_EQ(m.connect_requested(kHostId, kCode, false), SessionActions{});
  EXPECT_EQ(m.record().phase, SessionPhase::connecting());
  EXPECT_EQ(m.signaling_authenticated(std::nullopt), (SessionActions{SendConnectReq{kHostId, kCode}}));
  // The grant returns a teardown even though no peer has started yet. The peer starts only after
  // the key exchange succeeds.
  EXPECT_EQ(m.session_granted(grant(), kStart), (SessionActions{TeardownPeerConnection{}}));
  EXPECT_EQ(m.record().peerDeviceId, kHostId);
  EXPECT_EQ(m.pake_succeeded(kStart + 10), (SessionActions{StartPeerConnection{true}}));
  EXPECT_EQ(m.pake_succeeded(kStart + 11), SessionActions{});  // the peer already started
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Checking, kStart + 20), SessionActions{});
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Connected, kStart + 30), (SessionActions{SendInputReset{}}));
  EXPECT_EQ(m.record().phase, SessionPhase::live());
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Completed, kStart + 40), SessionActions{});
  // An empty peerStartedAt means that the peer-start timeout has nothing left to measure from.
  EXPECT_FALSE(m.record().peerStartedAt.has_value());
}

// The restart is due 3'000 ms after the disconnect. At 2'999 the tick is silent, at 3'000 it
// restarts, and at 9'000 it stays silent because this outage has had its restart. Only after ICE
// comes back up does the next disconnect start a new count, due at 20'000 + 3'000 = 23'000.
TEST(SessionControllerLifeCycle, RestartsIceOncePerOutageAfterTheDelay) {
  auto m = live_controller();
  const std::int64_t down = kStart + 1'000;
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Disconnected, down), (SessionActions{SendInputReset{}}));
  EXPECT_EQ(m.record().phase, SessionPhase::reconnecting());
  EXPECT_EQ(m.tick(down + 2'999), SessionActions{});
  EXPECT_EQ(m.tick(down + 3'000), (SessionActions{RestartIce{false}}));
  EXPECT_EQ(m.tick(down + 9'000), SessionActions{});
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Connected, down + 10'000), (SessionActions{SendInputReset{}}));
  // A new outage gets its own restart.
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Disconnected, down + 20'000), (SessionActions{SendInputReset{}}));
  EXPECT_EQ(m.tick(down + 23'000), (SessionActions{RestartIce{false}}));
}

// Both roles run the same restart timer, but only the controller gets a RestartIce action. The
// host went down at 10, so the tick at 3'010 marks the restart as issued and returns nothing.
TEST(SessionControllerLifeCycle, HostOnlyRecordsTheRestartMoment) {
  auto m = machine(SessionRole::Host);
  m.session_granted(grant(), kStart);
  m.pake_succeeded(kStart);
  m.ice_state_changed(IceLinkState::Connected, kStart + 1);
  m.ice_state_changed(IceLinkState::Disconnected, kStart + 10);
  EXPECT_EQ(m.tick(kStart + 3'010), SessionActions{});
  EXPECT_TRUE(m.record().iceRestartIssued);
}

TEST(SessionControllerLifeCycle, FailureSwitchesToRelayThenClosesAfterTheGrace) {
  auto m = live_controller();
  const std::int64_t failed = kStart + 5'000;
  // A failure does not wait for the 3'000 ms delay. It switches to relay and restarts in the same
  // call.
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Failed, failed), (SessionActions{SendInputReset{}, RestartIce{true}}));
  EXPECT_TRUE(m.record().relayOnly);
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Failed, failed + 500), (SessionActions{SendInputReset{}}));
  // A repeated failure keeps the first stamp. If it moved to failed + 500, the close would slip
  // from 45'000 to 45'500, and a link that keeps reporting failure might not be closed at all.
  EXPECT_EQ(m.record().iceFailedSince, failed);
  EXPECT_EQ(m.tick(failed + 44'999), SessionActions{});
  // The grace runs out exactly 45'000 ms after the first failure. On this path the bye comes last,
  // while a user ending or a peer-start timeout puts it first.
  EXPECT_EQ(m.tick(failed + 45'000), (SessionActions{SendInputReset{}, TeardownPeerConnection{}, ClearStoredSession{},
                                                     SendBye{kSessionId, "failed"}}));
  EXPECT_EQ(m.record().phase, SessionPhase::closed("failed"));
  EXPECT_EQ(m.record().iceState, IceLinkState::Closed);
  EXPECT_FALSE(m.record().relayOnly);  // back to the default
  EXPECT_FALSE(m.record().has_session());
  EXPECT_EQ(m.record().peerDeviceId, kHostId);  // kept for a reconnect
}

// Going from failed to disconnected clears iceFailedSince, so the 45'000 ms close no longer
// applies. The tick at 100'000 is past both ICE deadlines but still short of the 300'000 ms
// renewal, so nothing is due.
TEST(SessionControllerLifeCycle, DisconnectedStopsTheFailureTimer) {
  auto m = live_controller();
  m.ice_state_changed(IceLinkState::Failed, kStart + 1'000);
  m.ice_state_changed(IceLinkState::Disconnected, kStart + 2'000);
  EXPECT_FALSE(m.record().iceFailedSince.has_value());
  EXPECT_EQ(m.tick(kStart + 100'000), SessionActions{});  // the relay restart already counted
  EXPECT_EQ(m.record().phase, SessionPhase::reconnecting());
}

TEST(SessionControllerLifeCycle, RelayOnlyRestartsWhenRelayServersArrive) {
  auto m = machine(SessionRole::Controller);
  // Sets the current relay choice and also the default that a close puts back.
  m.set_relay_only(true);
  m.session_granted(grant(), kStart);
  EXPECT_EQ(m.ice_servers_arrived(kSessionId), SessionActions{});  // the peer has not started
  m.pake_succeeded(kStart);
  EXPECT_EQ(m.ice_servers_arrived(kSessionId), (SessionActions{RestartIce{true}}));
  // The restart for arriving relay servers is given once. A repeat for the held session is not an
  // error, it just returns nothing.
  EXPECT_EQ(m.ice_servers_arrived(kSessionId), SessionActions{});
  EXPECT_EQ(m.ice_servers_arrived(kOtherSessionId), SessionActions{});
  // A well-formed id of another session and a malformed id are both refused, but with different
  // errors. Each error is read before the next call so that the two can't be confused.
  EXPECT_EQ(m.take_input_error(), InputError::NotHeldSession);
  EXPECT_EQ(m.ice_servers_arrived("0123"), SessionActions{});
  EXPECT_EQ(m.take_input_error(), InputError::SessionId);
  m.close_locally("user_ended");
  EXPECT_TRUE(m.record().relayOnly);  // the default was set too
}

// The grant alone does not start a peer, so a connected report at this point can't belong to this
// session's peer. It is dropped whole: neither iceState nor the phase moves.
TEST(SessionControllerLifeCycle, IceChangesBeforeThePeerStartsAreIgnored) {
  auto m = machine(SessionRole::Controller);
  m.session_granted(grant(), kStart);
  EXPECT_EQ(m.ice_state_changed(IceLinkState::Connected, kStart), SessionActions{});
  EXPECT_EQ(m.record().iceState, IceLinkState::New);
  EXPECT_EQ(m.record().phase, SessionPhase::connecting());
}

// The timeout counts from the start of the peer, here kStart, and is due at 45'000, not at 44'999.
// The session is still held at that moment, so the other side gets a bye before the teardown.
TEST(SessionControllerLifeCycle, PeerThatNeverComesUpEndsWithTimeout) {
  auto m = started_controller();
  EXPECT_EQ(m.tick(kStart + 44'999), SessionActions{});
  EXPECT_EQ(m.tick(kStart + 45'000), (SessionActions{SendBye{kSessionId, "timeout"}, SendInputReset{},
                                                     TeardownPeerConnection{}, ClearStoredSession{}}));
  EXPECT_EQ(m.record().phase, SessionPhase::closed("timeout"));

  auto up = live_controller();  // once ICE came up the timer never fires again
  up.ice_state_changed(IceLinkState::Disconnected, kStart + 200);
  up.ice_state_changed(IceLinkState::Connected, kStart + 300);
  EXPECT_EQ(up.tick(kStart + 45'000), SessionActions{});
}

// Both calls run the same cleanup, and only user_ended puts a bye in front of it.
TEST(SessionEnding, UserEndedSaysByeFirstAndCloseLocallyNever) {
  auto ended = live_controller();
  EXPECT_EQ(ended.user_ended("user_ended"), (SessionActions{SendBye{kSessionId, "user_ended"}, SendInputReset{},
                                                            TeardownPeerConnection{}, ClearStoredSession{}}));
  auto closed = live_controller();
  EXPECT_EQ(closed.close_locally("peer_left"),
            (SessionActions{SendInputReset{}, TeardownPeerConnection{}, ClearStoredSession{}}));
  EXPECT_EQ(closed.record().phase, SessionPhase::closed("peer_left"));

  auto idle = machine(SessionRole::Controller);
  idle.connect_requested(kHostId, kCode, false);
  // A waiting connect request is not a session, so there is nobody to say goodbye to. The call
  // only moves the phase from connecting back to idle.
  EXPECT_EQ(idle.user_ended("user_ended"), SessionActions{});
  EXPECT_EQ(idle.record().phase, SessionPhase::idle());
  EXPECT_EQ(idle.record().pendingAccessCode, kCode);  // nothing else is cleared
}

TEST(SessionEnding, AClosedMachineStartsANewSessionOnTheSameRecord) {
  auto m = live_controller();
  m.set_remembered_access_code(kCode);
  m.close_locally("user_ended");
  // Closing the session does not reset the signalling state, so the new request goes out at once.
  // Passing false for the remember flag stores no code, but it doesn't erase one remembered
  // earlier either.
  EXPECT_EQ(m.connect_requested(kHostId, kCode, false), (SessionActions{SendConnectReq{kHostId, kCode}}));
  EXPECT_EQ(m.record().phase, SessionPhase::connecting());
  EXPECT_EQ(m.record().rememberedAccessCode, kCode);
}

// A device id is nine digits. The list tries eight digits, nine characters with a letter, ten
// digits and an empty string. The remember flag is true on purpose: the code must still be absent
// afterwards, which shows that the id is checked before anything is stored.
TEST(SessionConnect, RefusesMalformedDeviceIdsAndChangesNothing) {
  for (const std::string id : {"12345678", "12345678a", "1234567890", ""}) {
    auto m = machine(SessionRole::Controller);
    EXPECT_EQ(m.connect_requested(id, kCode, true), SessionActions{}) << id;
    EXPECT_EQ(m.take_input_error(), InputError::DeviceId) << id;
    EXPECT_EQ(m.record().phase, SessionPhase::idle());
    EXPECT_FALSE(m.record().rememberedAccessCode.has_value());
  }
}

TEST(SessionConnect, RemembersTheCodeOnlyWhenAsked) {
  auto m = machine(SessionRole::Controller);
  m.connect_requested(kHostId, kCode, true);
  EXPECT_EQ(m.record().rememberedAccessCode, kCode);
  auto held = live_controller();
  // A request during a held session is ignored as a whole, so "OTHER" is not remembered. The
  // arguments are well formed, so no input error is left behind.
  EXPECT_EQ(held.connect_requested(kHostId, "OTHER", true), SessionActions{});  // a session is held
  EXPECT_FALSE(held.take_input_error().has_value());
  EXPECT_FALSE(held.record().rememberedAccessCode.has_value());
}

TEST(SessionConnect, RetriesOnceAfterBusyThenCloses) {
  auto m = machine(SessionRole::Controller);
  // With no session held and no request waiting, the advertised id is just recorded. It matters
  // once the server answers busy.
  m.signaling_authenticated(kOtherSessionId);
  EXPECT_EQ(m.connect_requested(kHostId, kCode, false), (SessionActions{SendConnectReq{kHostId, kCode}}));
  // The machine has no token for the advertised session and can't resume it. It says bye to that
  // session first, to free the way, and then repeats the request. The recorded id is cleared with
  // it.
  EXPECT_EQ(m.connect_failed("busy"),
            (SessionActions{SendBye{kOtherSessionId, "stale_no_token"}, SendConnectReq{kHostId, kCode}}));
  EXPECT_EQ(m.record().phase, SessionPhase::connecting());
  EXPECT_FALSE(m.record().serverAdvertisedSessionId.has_value());

  // Reconnecting signalling names a stale session again: that path does not use up the retry.
  EXPECT_EQ(m.signaling_authenticated(kSessionId),
            (SessionActions{SendBye{kSessionId, "stale_no_token"}, SendConnectReq{kHostId, kCode}}));
  // A second busy answer brings no further attempt. The phase closes with the reason, and the
  // pending code is dropped so that a later authentication has nothing to send.
  EXPECT_EQ(m.connect_failed("busy"), SessionActions{});
  EXPECT_EQ(m.record().phase, SessionPhase::closed("busy"));
  EXPECT_FALSE(m.record().pendingAccessCode.has_value());
}

// Without an advertised id there is no session to say bye to, so the first busy answer is final.
// The last call shows that authenticating again does not revive the request.
TEST(SessionConnect, BusyWithoutAnAdvertisedSessionCloses) {
  auto m = machine(SessionRole::Controller);
  m.signaling_authenticated(std::nullopt);
  m.connect_requested(kHostId, kCode, false);
  EXPECT_EQ(m.connect_failed("busy"), SessionActions{});
  EXPECT_EQ(m.record().phase, SessionPhase::closed("busy"));
  EXPECT_FALSE(m.record().pendingAccessCode.has_value());
  EXPECT_EQ(m.signaling_authenticated(std::nullopt), SessionActions{});
}

// A malformed id in this call is treated like std::nullopt, without an input error, and the
// waiting request still goes out. Malformed ids in a grant or a resume answer do leave an error.
TEST(SessionConnect, AnInvalidAdvertisedIdReadsAsNone) {
  auto m = machine(SessionRole::Controller);
  m.connect_requested(kHostId, kCode, false);
  EXPECT_EQ(m.signaling_authenticated("NOT-A-SESSION"), (SessionActions{SendConnectReq{kHostId, kCode}}));
  EXPECT_FALSE(m.take_input_error().has_value());
  EXPECT_FALSE(m.record().serverAdvertisedSessionId.has_value());
}

TEST(SessionGrant, RefusesMalformedGrantsAndKeepsTheRecord) {
  auto m = machine(SessionRole::Host);
  // This id has 31 characters, one short of a valid session id.
  EXPECT_EQ(m.session_granted(grant("0123456789abcdef0123456789abcde"), kStart), SessionActions{});
  EXPECT_EQ(m.take_input_error(), InputError::SessionId);
  // Here the session id is valid and the host id has only eight digits. The host id is checked on
  // the host too, although it isn't the peer's id there.
  EXPECT_EQ(m.session_granted({kSessionId, kToken, "12345678", kControllerId}, kStart), SessionActions{});
  EXPECT_EQ(m.take_input_error(), InputError::DeviceId);
  EXPECT_FALSE(m.record().has_session());
  EXPECT_EQ(m.record().phase, SessionPhase::idle());
}

// On a host the peer is the controller. A bad controller id does not block the grant, it only
// leaves peerDeviceId empty.
TEST(SessionGrant, HostTakesAnyControllerIdButKeepsOnlyAValidOne) {
  auto m = machine(SessionRole::Host);
  m.set_remembered_access_code(kCode);
  EXPECT_EQ(m.session_granted({kSessionId, kToken, kHostId, "not-an-id"}, kStart),
            (SessionActions{TeardownPeerConnection{}}));
  EXPECT_FALSE(m.take_input_error().has_value());
  EXPECT_TRUE(m.record().has_session());
  EXPECT_FALSE(m.record().peerDeviceId.has_value());
  EXPECT_FALSE(m.record().rememberedAccessCode.has_value());  // a host forgets a remembered code
}

// Losing signalling does not by itself stop a working peer link. The phase changes only when ICE
// isn't up either, as in the first case, where the peer has started but never connected.
TEST(SessionSignaling, LossMovesAHeldSessionToReconnectingUnlessIceIsUp) {
  auto down = started_controller();
  down.signaling_lost();
  EXPECT_EQ(down.record().phase, SessionPhase::reconnecting());
  EXPECT_TRUE(down.record().resumePending);

  auto up = live_controller();
  up.signaling_lost();
  EXPECT_EQ(up.record().phase, SessionPhase::live());
}

TEST(SessionResume, AuthenticationResumesAndTheTickWaitsForTheAnswer) {
  auto m = live_controller();
  m.signaling_lost();
  EXPECT_EQ(m.tick(kStart + 1'000), SessionActions{});  // signalling is down
  // With a session held, authentication sends a resume instead of a connect request. Until an
  // answer arrives, ticks don't send it again.
  EXPECT_EQ(m.signaling_authenticated(std::nullopt), (SessionActions{SendResume{kSessionId, kToken}}));
  EXPECT_EQ(m.tick(kStart + 2'000), SessionActions{});
  // The answer may bring a new token, which replaces the old one in the record. Later resumes and
  // renewals must use it.
  EXPECT_EQ(m.resume_succeeded({kSessionId, "token-2"}, kStart + 3'000),
            (SessionActions{ReissueWatches{}, SendInputReset{}}));
  EXPECT_EQ(m.record().phase, SessionPhase::live());
  EXPECT_EQ(m.record().sessionToken, "token-2");
  EXPECT_FALSE(m.record().resumeInFlight);
}

// The same answer as for a live session gets one more action here, because ICE is down and this
// side is the controller. The phase stays reconnecting until ICE comes up.
TEST(SessionResume, SuccessWhileIceIsDownRestartsOnTheController) {
  auto m = started_controller();
  m.signaling_lost();
  m.signaling_authenticated(std::nullopt);
  EXPECT_EQ(m.resume_succeeded({kSessionId, kToken}, kStart + 1),
            (SessionActions{ReissueWatches{}, SendInputReset{}, RestartIce{false}}));
  EXPECT_EQ(m.record().phase, SessionPhase::reconnecting());
}

TEST(SessionResume, AnswerForAnotherSessionIsRefusedAndMadePendingAgain) {
  auto m = live_controller();
  m.signaling_lost();
  m.signaling_authenticated(std::nullopt);
  // A well-formed answer for the wrong session must not touch the held id or token. It clears the
  // in-flight flag and sets the pending one, so the tick at + 2 asks again with the old values.
  EXPECT_EQ(m.resume_succeeded({kOtherSessionId, kToken}, kStart + 1), SessionActions{});
  EXPECT_EQ(m.take_input_error(), InputError::NotHeldSession);
  EXPECT_FALSE(m.record().resumeInFlight);
  EXPECT_TRUE(m.record().resumePending);
  EXPECT_EQ(m.record().sessionId, kSessionId);
  EXPECT_EQ(m.tick(kStart + 2), (SessionActions{SendResume{kSessionId, kToken}}));

  // "bad" is not the held id either, so getting SessionId instead of NotHeldSession shows that the
  // format is checked first.
  EXPECT_EQ(m.resume_succeeded({"bad", kToken}, kStart + 3), SessionActions{});
  EXPECT_EQ(m.take_input_error(), InputError::SessionId);
}

// The delay is raised to at least 1, so 0 and -5 both give 1 while 30 stays 30. The largest 32-bit
// value must pass through unchanged, without overflow.
TEST(SessionResume, RateLimitedSchedulesAtLeastOneSecond) {
  struct Case {
    std::int32_t retry_after;
    std::int32_t expected;
  };
  for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{30, 30},
                       Case{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}}) {
    auto m = live_controller();
    EXPECT_EQ(m.resume_failed("rate_limited", c.retry_after), (SessionActions{ScheduleResume{c.expected}}))
        << c.retry_after;
    EXPECT_TRUE(m.record().resumePending);
  }
}

TEST(SessionResume, RateLimitedResumeWaitsForTheAskedDelay) {
  auto m = live_controller();
  m.signaling_lost();
  // resume_failed takes no time argument, so the delay counts from the latest tick. This one sets
  // that clock: 10'000 plus 30 seconds makes the resume due at 40'000, and 39'999 is still too
  // early.
  m.tick(kStart + 10'000);
  m.signaling_authenticated(std::nullopt);
  EXPECT_EQ(m.resume_failed("rate_limited", 30), (SessionActions{ScheduleResume{30}}));
  EXPECT_EQ(m.tick(kStart + 11'000), SessionActions{});
  EXPECT_EQ(m.tick(kStart + 39'999), SessionActions{});
  EXPECT_EQ(m.tick(kStart + 40'000), (SessionActions{SendResume{kSessionId, kToken}}));
}

TEST(SessionResume, OtherFailuresRetryAtTheNextTick) {
  auto m = live_controller();
  m.signaling_lost();
  m.signaling_authenticated(std::nullopt);
  // Any delay is ignored for this reason: no ScheduleResume is returned, and the resume is simply
  // pending for the next tick.
  EXPECT_EQ(m.resume_failed("internal", 0), SessionActions{});
  EXPECT_EQ(m.tick(kStart + 1'000), (SessionActions{SendResume{kSessionId, kToken}}));
}

// A rejected token ends the session for good. With a remembered code the controller connects again
// by itself, and with signalling down it holds the request back. Without a code it can only prompt
// and go idle. connect_requested is not called here, so the device id in the new request comes
// from the grant.
TEST(SessionResume, LostTokenStartsOverOrGivesUp) {
  struct Case {
    const char *name;
    SessionRole role;
    bool remembered;
    bool signaling;
    SessionActions expected;
    SessionPhase phase;
  };
  const Case cases[] = {
      {"controller, signalling down",
       SessionRole::Controller,
       true,
       false,
       {TeardownPeerConnection{}, ClearStoredSession{}},
       SessionPhase::connecting()},
      {"controller, signalling up",
       SessionRole::Controller,
       true,
       true,
       {TeardownPeerConnection{}, ClearStoredSession{}, SendConnectReq{kHostId, kCode}},
       SessionPhase::connecting()},
      {"controller without a code",
       SessionRole::Controller,
       false,
       true,
       {TeardownPeerConnection{}, ClearStoredSession{}, PromptForAccessCode{"bad_token"}},
       SessionPhase::idle()},
      {"host",
       SessionRole::Host,
       false,
       true,
       {TeardownPeerConnection{}, ClearStoredSession{}, PromptForAccessCode{"bad_token"}},
       SessionPhase::idle()},
  };
  for (const auto &c : cases) {
    auto m = machine(c.role);
    if (c.signaling) m.signaling_authenticated(std::nullopt);
    m.session_granted(grant(), kStart);
    if (c.remembered) m.set_remembered_access_code(kCode);
    m.pake_succeeded(kStart);
    EXPECT_EQ(m.resume_failed("bad_token", 0), c.expected) << c.name;
    EXPECT_EQ(m.record().phase, c.phase) << c.name;
    EXPECT_FALSE(m.record().has_session()) << c.name;
    EXPECT_FALSE(m.record().peerStarted) << c.name;
  }
}

TEST(SessionRenew, RenewsOnTheIntervalWhileSignallingIsUpAndNoResumeIsInFlight) {
  auto m = live_controller();
  EXPECT_EQ(m.tick(kStart + 299'999), SessionActions{});
  EXPECT_EQ(m.tick(kStart + 300'500), (SessionActions{SendRenew{kSessionId, kToken}}));
  // The interval restarts when a renewal is sent: 300'500 + 300'000 = 600'500, so 600'499 is one
  // millisecond early.
  EXPECT_EQ(m.tick(kStart + 600'499), SessionActions{});
  m.renew_succeeded({kSessionId, "token-2"}, kStart + 300'600);
  EXPECT_EQ(m.record().sessionToken, "token-2");
  m.renew_succeeded({kOtherSessionId, "token-3"}, kStart + 300'700);  // another session: ignored
  EXPECT_EQ(m.record().sessionToken, "token-2");
  EXPECT_FALSE(m.take_input_error().has_value());

  m.signaling_lost();
  EXPECT_EQ(m.tick(kStart + 700'000), SessionActions{});  // due, but signalling is down
  m.signaling_authenticated(std::nullopt);                // resume now in flight
  EXPECT_EQ(m.tick(kStart + 700'001), SessionActions{});
  m.resume_succeeded({kSessionId, "token-4"}, kStart + 700'002);
  // Exactly 300'000 ms after the resume answer at 700'002. The renewal carries the token which
  // that answer brought.
  EXPECT_EQ(m.tick(kStart + 1'000'002), (SessionActions{SendRenew{kSessionId, "token-4"}}));
}

TEST(SessionRenew, FailuresThatEndTheTokenActLikeAFailedResume) {
  auto m = live_controller();
  // A reason that doesn't end the token leaves the session held and returns nothing.
  EXPECT_EQ(m.renew_failed("internal"), SessionActions{});
  EXPECT_TRUE(m.record().has_session());
  EXPECT_EQ(m.renew_failed("no_session"),
            (SessionActions{TeardownPeerConnection{}, ClearStoredSession{}, PromptForAccessCode{"no_session"}}));
  EXPECT_EQ(m.record().phase, SessionPhase::idle());
}

// The failure is reported first so that its timer is running when the session closes. The late
// tick is past that deadline and the renewal interval, yet neither may fire for a closed session.
TEST(SessionTick, DoesNothingWithoutAHeldSession) {
  auto m = live_controller();
  m.ice_state_changed(IceLinkState::Failed, kStart + 1'000);
  m.close_locally("user_ended");
  EXPECT_EQ(m.tick(kStart + 10'000'000), SessionActions{});
}

TEST(SessionTick, TimeArithmeticHoldsAtTheEndsOfTheRange) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

  auto host = machine(SessionRole::Host);
  host.set_consent_required(true);
  host.session_granted(grant(), kMax - 10);
  // With consent required, a successful key exchange returns a prompt instead of starting the
  // peer.
  const auto prompt = host.pake_succeeded(kMax - 10);
  // Stops the test here if the list is empty, since the next line reads its first element.
  ASSERT_EQ(prompt.size(), 1u);
  EXPECT_EQ(std::get<PromptForConsent>(prompt[0]).expiresAtMs, kMax);  // saturated, not wrapped
  EXPECT_EQ(host.tick(kMax - 1), SessionActions{});
  EXPECT_EQ(host.tick(kMax).size(), 5u);  // the prompt expired

  // Stamps at one end and ticks at the other: the differences wrap as plain 64-bit subtractions.
  auto m = machine(SessionRole::Controller);
  m.signaling_authenticated(std::nullopt);
  m.session_granted(grant(), kMin);
  m.pake_succeeded(kMin);
  EXPECT_EQ(m.tick(kMax), SessionActions{});  // kMax - kMin wraps to -1: nothing is due
  EXPECT_EQ(m.tick(kMin + 44'999), SessionActions{});
  // The tick at kMax left no trace, so the timeout still fires 45'000 ms after the stamp at kMin.
  EXPECT_EQ(m.tick(kMin + 45'000).size(), 4u);  // the peer-start timeout
}

}  // namespace
}  // namespace fh_session
