// The host's capture during a session, through the coordinator's seams: scripted frame sources, a
// scripted screen-reading check, the manual clock and fake peer connections.
#include <gtest/gtest.h>

#include "CoordinatorTestRig.h"

namespace farhand {
namespace {

using testing::CoordinatorTestRig;
using testing::runTask;
using testing::settle;
using TolvaneCore::CoreSeconds;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;
namespace event = coordinator_event;

const std::string sessionID(32, 'a');

// What the scripted sources share with the test.
struct SourceScript {
  // While this is set, start() returns it. It is read at each start, so clearing it between
  // retries lets the next source run.
  std::optional<CaptureFailure> startFailure;
  int width = 1280;
  int height = 720;
  // Counts sources handed out by the factory, including those whose start then fails, so every
  // retry that goes ahead shows up here.
  int made = 0;
  int stopped = 0;
  // The answer of the screen-reading check. The source itself does not look at it, so tests that
  // let a retry succeed set this and clear startFailure together.
  bool permission = false;
  VideoFrameProducer *current = nullptr;
};

// A source that delivers no frames. It either fails as scripted or reports its size from inside
// start(), before that call returns, so the owner has to cope with a size arriving while it is
// still starting.
class ScriptedSource final : public VideoFrameProducer {
 public:
  explicit ScriptedSource(std::shared_ptr<SourceScript> script) : script_(std::move(script)) {
    script_->current = this;
  }
  ~ScriptedSource() override {
    // A newer source may already have registered itself, and its pointer must survive the end of
    // an older one.
    if (script_->current == this) script_->current = nullptr;
  }
  OptionalError<CaptureFailure> start() override {
    // A failed start reports no size and leaves the source not running.
    if (script_->startFailure) return script_->startFailure;
    running_ = true;
    if (onSizeChange) onSizeChange(script_->width, script_->height, 1.0);
    return std::nullopt;
  }
  void stop() override {
    running_ = false;
    ++script_->stopped;
  }
  void setTargetFPS(int) override {}
  bool isRunning() const override { return running_; }

 private:
  std::shared_ptr<SourceScript> script_;
  bool running_ = false;
};

// A host session whose access-code exchange the machine has accepted (the peer connection starts
// when the test says so).
struct HostSession {
  explicit HostSession(CaptureSourceKind kind = CaptureSourceKind::screen)
      : rig(SessionRole::Host, CoordinatorTestRig::testConfig(), kind, [this](CoordinatorSeams &seams) {
          // The seams hold their own shared reference to the script and not to this object, so the
          // script lives as long as anything that may still call them.
          seams.frameProducers = [script = script](CaptureSourceKind) {
            ++script->made;
            return std::make_unique<ScriptedSource>(script);
          };
          seams.screenRecordingGranted = [script = script] { return script->permission; };
        }) {
    rig.coordinator->setConsentRequired(false);
    rig.signaling->authenticate();
    settle();
    EXPECT_EQ(runTask(rig.probe().beginSession(CoordinatorTestRig::grant(sessionID), SessionRole::Host)), true);
    // The exchange is marked as complete by hand; startPeer() later feeds the machine its success,
    // so no key exchange has to be played through.
    rig.probe().pakeComplete() = true;
    // Events from the setup are dropped, so captureStates() lists only what the test itself
    // causes.
    rig.events.clear();
  }
  // Takes the machine's success transition and carries out the actions it returns. The capture has
  // started or failed by the time this returns, which the tests check straight away.
  void startPeer() {
    auto probe = rig.probe();
    runTask(probe.performActions(probe.machine().pakeSucceeded(rig.clock->now())));
  }
  // Needs startPeer() first, since it speaks through the connection made there. A failed assertion
  // leaves only this helper, not the test that called it.
  void goLive() {
    rig.connections.last()->observer().onIceConnectionStateChanged(platform::IceConnectionState::connected);
    settle();
    ASSERT_EQ(rig.coordinator->phase(), SessionPhase::live());
  }
  // No real time passes: the clock jumps, then the work that became due is run, so results can be
  // checked at once.
  void advance(double seconds) {
    rig.clock->advance(CoreSeconds(seconds));
    settle();
  }
  // Rebuilds the history of states from the recorded events, oldest first, where the coordinator's
  // captureState() gives just the latest. Clearing the events clears this history too.
  std::vector<CaptureState> captureStates() const {
    std::vector<CaptureState> states;
    for (const auto &changed : rig.eventsOf<event::CaptureStateChanged>())
      states.push_back(changed.state);
    return states;
  }

  // Must stay above rig: members are built in order of declaration, and the lambda given to rig
  // copies this pointer.
  std::shared_ptr<SourceScript> script = std::make_shared<SourceScript>();
  CoordinatorTestRig rig;
};

TEST(HostCaptureLifecycle, StartsWithThePeerAndFollowsTheSize) {
  HostSession session;
  session.startPeer();
  EXPECT_EQ(session.captureStates(),
            (std::vector<CaptureState>{CaptureState::starting(), CaptureState::running(1280, 720, 30)}));
  EXPECT_EQ(session.rig.coordinator->localDisplay(), (DisplayInfoPayload{1280, 720, 1.0}));
  auto *peer = session.rig.coordinator->peer();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(peer->appliedProfile().has_value());

  // The same size again changes nothing; a new one is published and the quality follows it.
  auto &capture = session.rig.probe().capture();
  // Without this, the list compared below would still begin with the starting and running states
  // of the first size.
  session.rig.events.clear();
  capture.captureDidResize(1280, 720, 1.0);
  EXPECT_TRUE(session.rig.events.empty());
  capture.captureDidResize(1920, 1080, 1.0);
  EXPECT_EQ(session.captureStates(), std::vector<CaptureState>{CaptureState::running(1920, 1080, 30)});
  EXPECT_EQ(session.rig.coordinator->localDisplay(), (DisplayInfoPayload{1920, 1080, 1.0}));

  // A second start while a source exists makes nothing.
  capture.startCapture();
  EXPECT_EQ(session.script->made, 1);

  // Teardown stops it and publishes idle.
  runTask(session.rig.probe().performActions({TolvaneCore::session_action::TeardownPeerConnection{}}));
  // A running capture becomes idle at teardown, whereas a failed one keeps its failure, as a later
  // test shows.
  EXPECT_EQ(session.rig.coordinator->captureState(), CaptureState::idle());
  EXPECT_EQ(session.script->stopped, 1);
}

TEST(HostCaptureLifecycle, RetriesARefusedScreenEveryThreeSecondsOnceLive) {
  HostSession session;
  session.script->startFailure = CaptureFailure::screenRecordingDenied();
  session.startPeer();
  EXPECT_EQ(session.rig.coordinator->captureState(), CaptureState::failed(CaptureFailure::screenRecordingDenied()));
  EXPECT_EQ(session.rig.coordinator->lastError(), CaptureFailure::screenRecordingDenied().errorDescription());
  EXPECT_TRUE(session.rig.probe().capture().isRetrying());

  // Granted while the session is not live yet: it waits.
  session.script->permission = true;
  session.script->startFailure.reset();
  session.advance(3);
  session.advance(3);
  EXPECT_EQ(session.script->made, 1);

  session.goLive();
  // The wait that ended at 6 seconds found the session not live and began anew, so the next try is
  // due at 9. This step reaches 8.9 and makes nothing; the further 0.1 reaches the limit and makes
  // the second source.
  session.advance(2.9);
  EXPECT_EQ(session.script->made, 1);
  session.advance(0.1);
  EXPECT_EQ(session.script->made, 2);
  EXPECT_TRUE(session.rig.coordinator->captureState().isRunning());
  EXPECT_FALSE(session.rig.probe().capture().isRetrying());
}

TEST(HostCaptureLifecycle, OnlyARefusedScreenIsRetriedAndTeardownEndsTheRetry) {
  struct Case {
    CaptureSourceKind kind;
    CaptureFailure failure;
    bool retried;
  };
  // Both the source and the failure decide: a missing display is not retried, and neither is the
  // same refusal when it comes from a synthetic source.
  const Case cases[] = {
      {CaptureSourceKind::screen, CaptureFailure::screenRecordingDenied(), true},
      {CaptureSourceKind::screen, CaptureFailure::noDisplay(), false},
      {CaptureSourceKind::synthetic, CaptureFailure::screenRecordingDenied(), false},
  };
  for (const auto &c : cases) {
    HostSession session(c.kind);
    session.script->startFailure = c.failure;
    session.startPeer();
    EXPECT_EQ(session.rig.probe().capture().isRetrying(), c.retried);
    session.goLive();
    runTask(session.rig.probe().performActions({TolvaneCore::session_action::TeardownPeerConnection{}}));
    // Failed stays failed after the teardown, and nothing starts afterwards.
    EXPECT_EQ(session.rig.coordinator->captureState(), CaptureState::failed(c.failure));
    session.script->permission = true;
    session.script->startFailure.reset();
    // Ten seconds span three retry periods, and nothing stands in the way of a start any more, so
    // a retry that survived the teardown would make a second source.
    session.advance(10);
    EXPECT_EQ(session.script->made, 1);
  }
}

TEST(HostCaptureLifecycle, KeepsOnlySelectedPathsAndForgetsThemWithTheNextGrant) {
  // Builds the report of one connection with a single nominated pair that succeeded. Only the
  // transport entry names a pair as selected; without it the pair can be found by its state alone,
  // which must not be remembered as the path.
  const auto statistics = [](bool selected, const char *localType) {
    std::vector<StatisticsEntry> entries{{"candidate-pair",
                                          "pair",
                                          {{"localCandidateId", "local"},
                                           {"remoteCandidateId", "remote"},
                                           {"state", "succeeded"},
                                           {"nominated", true},
                                           {"bytesSent", 700},
                                           {"bytesReceived", 300}}},
                                         {"local-candidate", "local", {{"candidateType", localType}}},
                                         {"remote-candidate", "remote", {{"candidateType", "host"}}}};
    if (selected) entries.push_back({"transport", "transport", {{"selectedCandidatePairId", "pair"}}});
    return entries;
  };
  HostSession session;
  // The statistics are set as the connection is created, because the first sample is taken during
  // startPeer(), before the test could reach the new connection.
  session.rig.connections.onCreate = [&](platform::FakePeerConnection &connection) {
    connection.statistics = statistics(false, "relay");
  };
  session.startPeer();
  auto probe = session.rig.probe();
  EXPECT_FALSE(probe.lastICEPath().has_value());  // the first sample: a pair picked by fallback only

  session.rig.connections.last()->statistics = statistics(true, "relay");
  session.advance(5);
  ASSERT_TRUE(probe.lastICEPath().has_value());
  // The local candidate is a relay, hence true, and 1000 is the 700 bytes sent plus the 300
  // received.
  EXPECT_EQ(probe.hostRelayReport(), (SessionCoordinator::RelayReport{true, 1000}));

  // Teardown keeps the path for the bye that follows it; the next session starts without one.
  runTask(probe.performActions({TolvaneCore::session_action::TeardownPeerConnection{}}));
  EXPECT_TRUE(probe.lastICEPath().has_value());
  runTask(probe.performActions(probe.machine().userEnded("user_ended")));
  EXPECT_EQ(runTask(probe.beginSession(CoordinatorTestRig::grant(std::string(32, 'c')), SessionRole::Host)), true);
  EXPECT_FALSE(probe.lastICEPath().has_value());
  EXPECT_EQ(probe.hostRelayReport(), SessionCoordinator::RelayReport{});
}

// The session a capture stage sees, scripted: its role, source kind and phase, a manual clock and
// no peer connection. What the stage publishes and asks for is recorded.
class FakeCaptureSession final : public HostCaptureLifecycle::Coordinator {
 public:
  TolvaneCore::SessionRole role() const override { return sessionRole; }
  CaptureSourceKind captureSourceKind() const override { return kind; }
  const SessionPhase &phase() const override { return sessionPhase; }
  const CaptureState &captureState() const override { return state; }
  const std::optional<DisplayInfoPayload> &localDisplay() const override { return display; }
  PeerSession *peer() const override { return nullptr; }
  CoordinatorClock &clock() override { return manualClock; }
  void setCaptureState(CaptureState value) override {
    // An equal value is not recorded, so states holds changes only. The idle state the session
    // begins with is not in the list either.
    if (state == value) return;
    state = value;
    // The value is copied into state first, because this line moves it away.
    states.push_back(std::move(value));
  }
  void setLocalDisplay(std::optional<DisplayInfoPayload> value) override { display = std::move(value); }
  void setLastError(std::optional<std::string> value) override { lastError = std::move(value); }
  void reapplyQuality() override { ++qualityApplied; }
  void pollCursorShape() override { ++cursorPolls; }

  void advance(double seconds) {
    manualClock.advance(CoreSeconds(seconds));
    settle();
  }

  SessionRole sessionRole = SessionRole::Host;
  CaptureSourceKind kind = CaptureSourceKind::screen;
  // Short of live at first, so a retry keeps waiting until a test sets the live phase.
  SessionPhase sessionPhase = SessionPhase::connecting();
  CaptureState state = CaptureState::idle();
  std::optional<DisplayInfoPayload> display;
  std::optional<std::string> lastError;
  std::vector<CaptureState> states;
  // Counts the requests only. With no peer there is no quality to apply, so the number of calls is
  // what the tests can check.
  int qualityApplied = 0;
  int cursorPolls = 0;
  testing::ManualCoordinatorClock manualClock;
};

// A capture stage over the fake session and scripted sources.
struct CaptureStage {
  explicit CaptureStage(SessionRole role = SessionRole::Host) {
    testing::testApplication();
    session.sessionRole = role;
    stage = std::make_unique<HostCaptureLifecycle>(
        session,
        [script = script](CaptureSourceKind) {
          ++script->made;
          return std::make_unique<ScriptedSource>(script);
        },
        [script = script] { return script->permission; });
  }

  std::shared_ptr<SourceScript> script = std::make_shared<SourceScript>();
  FakeCaptureSession session;
  // Declared last so that it is destroyed first, since it works on the session above. Being a
  // pointer, it can also be dropped early while the session and its clock live on.
  std::unique_ptr<HostCaptureLifecycle> stage;
};

// Runs the stage without a coordinator. On a host the second start finds a source and makes no
// other; on a controller both calls leave no source, no sampling and no published state.
TEST(HostCaptureLifecycleStage, PublishesTheSourceItRunsAndOnlyOnAHost) {
  struct Case {
    SessionRole role;
    int made;
    std::vector<CaptureState> states;
  };
  const Case cases[] = {
      {SessionRole::Host, 1, {CaptureState::starting(), CaptureState::running(1280, 720, 30)}},
      {SessionRole::Controller, 0, {}},
  };
  for (const auto &c : cases) {
    CaptureStage capture(c.role);
    capture.stage->startCapture();
    capture.stage->startCapture();  // a source exists already, or this is no host
    EXPECT_EQ(capture.script->made, c.made);
    EXPECT_EQ(capture.session.states, c.states);
    EXPECT_EQ(capture.stage->hasSource(), c.made == 1);
    EXPECT_EQ(capture.stage->isSampling(), c.made == 1);
  }

  CaptureStage capture;
  capture.stage->startCapture();
  EXPECT_EQ(capture.session.display, (DisplayInfoPayload{1280, 720, 1.0}));
  // Once for the size the source reported while starting, once when it runs.
  EXPECT_EQ(capture.session.qualityApplied, 2);

  // The same size changes nothing; a new one is published, the running state follows, quality too.
  capture.stage->captureDidResize(1280, 720, 1.0);
  EXPECT_EQ(capture.session.qualityApplied, 2);
  // The scale changes along with the size here and is published with it; the running state carries
  // only the width and height.
  capture.stage->captureDidResize(1920, 1080, 2.0);
  EXPECT_EQ(capture.session.display, (DisplayInfoPayload{1920, 1080, 2.0}));
  EXPECT_EQ(capture.session.state, CaptureState::running(1920, 1080, 30));
  EXPECT_EQ(capture.session.qualityApplied, 3);

  // Stopping publishes idle once and stops the source; the display is kept.
  capture.stage->stopCapture();
  capture.stage->stopCapture();
  EXPECT_EQ(capture.session.state, CaptureState::idle());
  // The four are starting, running at 1280 by 720, running at 1920 by 1080, and idle.
  EXPECT_EQ(capture.session.states.size(), 4u);
  EXPECT_EQ(capture.script->stopped, 1);
  EXPECT_FALSE(capture.stage->hasSource());
  EXPECT_FALSE(capture.stage->isSampling());
  // The last known size outlives the source, so stopping does not take it from those who read it.
  EXPECT_TRUE(capture.session.display.has_value());
}

TEST(HostCaptureLifecycleStage, ARefusedScreenIsRetriedOnlyWhileLiveAndNotAfterTheStageIsGone) {
  CaptureStage capture;
  capture.script->startFailure = CaptureFailure::screenRecordingDenied();
  capture.stage->startCapture();
  EXPECT_EQ(capture.session.state, CaptureState::failed(CaptureFailure::screenRecordingDenied()));
  EXPECT_EQ(capture.session.lastError, CaptureFailure::screenRecordingDenied().errorDescription());
  // The refused source is dropped at once. A retry therefore asks the factory for a new one, which
  // is why made goes from 1 to 2 below.
  EXPECT_FALSE(capture.stage->hasSource());
  ASSERT_TRUE(capture.stage->isRetrying());

  // Allowed, but the session is not live: it keeps waiting.
  capture.script->permission = true;
  capture.script->startFailure.reset();
  capture.session.advance(3);
  EXPECT_EQ(capture.script->made, 1);

  capture.session.sessionPhase = SessionPhase::live();
  // A retry that came due outside the live phase was put off, not given up, so three more seconds
  // are enough once the session is live.
  capture.session.advance(3);
  EXPECT_EQ(capture.script->made, 2);
  EXPECT_TRUE(capture.session.state.isRunning());
  EXPECT_FALSE(capture.stage->isRetrying());

  // A retry under way when the stage goes makes nothing afterwards.
  CaptureStage ended;
  ended.script->startFailure = CaptureFailure::screenRecordingDenied();
  ended.stage->startCapture();
  ended.session.sessionPhase = SessionPhase::live();
  ended.script->permission = true;
  ended.script->startFailure.reset();
  // The session is live, the permission is given and the failure is cleared before the stage goes,
  // so only its destruction can keep the count at 1. The clock belongs to the session and still
  // runs, and would wake a wait left behind.
  ended.stage.reset();
  ended.session.advance(10);
  EXPECT_EQ(ended.script->made, 1);
}

// Both entry points are called directly, without a peer. The role alone has to stop them, before
// any state is published: not even a starting or failed event may appear.
TEST(HostCaptureLifecycle, AControllerNeverCaptures) {
  CoordinatorTestRig rig(SessionRole::Controller);
  rig.probe().capture().startCapture();
  rig.probe().capture().startICEPathSampling();
  EXPECT_EQ(rig.coordinator->captureState(), CaptureState::idle());
  EXPECT_FALSE(rig.probe().capture().isSampling());
  EXPECT_TRUE(rig.events.empty());
}

}  // namespace
}  // namespace farhand
