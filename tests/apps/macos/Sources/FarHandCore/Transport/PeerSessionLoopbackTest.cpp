// Two real PeerSessions over webrtcbin on loopback: descriptions rewritten for H.264, candidates
// relayed, both data channels both ways, decoded video, statistics, an ICE restart and a
// relay-only connection through a local TURN server.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QStandardPaths>
#include <QTimer>

#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/PixelBufferPool.h"
#include "Platform/WebRtcBinPeerConnectionFactory.h"
#include "QtTestLoop.h"
#include "TurnServer.h"
#include "TolvaneCore/SdpAuth.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using TolvaneCore::ICELinkState;

// The counters are atomic so that the test can poll them from its own thread whichever thread
// delivers the frames.
struct CountingRenderer : VideoRenderer {
  std::atomic<int> frames{0};
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  void setSize(int w, int h) override {
    width = w;
    height = h;
  }
  void renderFrame(const VideoFrame &frame) override {
    // A frame without I420 data is not counted, so the count stands for pictures whose pixels can
    // be read.
    if (frame.i420()) ++frames;
  }
};

// One side: relays its candidates to the other session, records what arrives.
struct Side : PeerSessionDelegate {
  std::unique_ptr<PeerSession> session;
  // Not owned. build() sets it on both sides before either session starts, because the candidate
  // callback follows it without a null check.
  Side *peer = nullptr;
  std::vector<std::string> opened;
  std::vector<std::string> ctrlTypes;
  std::vector<std::string> keyChars;
  std::vector<int64_t> moves;
  std::vector<ICELinkState> states;
  std::vector<std::string> candidateTypes;
  // Holds the task of each relayed candidate so that it is not dropped while it may still be
  // running. The results are not looked at.
  std::vector<QCoro::Task<OptionalError<PeerSessionError>>> relays;
  int remoteVideos = 0;
  CountingRenderer renderer;
  std::shared_ptr<RemoteVideoTrack> attached;

  // The renderer is a member and dies with this object, while the track is shared and may live on,
  // so the track must let go of the renderer first.
  ~Side() override { detach(); }
  void detach() {
    if (attached) attached->removeRenderer(&renderer);
    attached.reset();
  }
  void didCreateLocalDescription(PeerSession &, const std::string &, const std::string &, bool) override {}
  void didGatherCandidate(PeerSession &, const std::string &candidate, const std::optional<std::string> &mid,
                          std::optional<int> index) override {
    // Finds the word after " typ ". In "... 5000 typ host generation 0" the match starts at the
    // space before "typ", five characters further is the "h", and the next space ends the word,
    // giving "host". If the type is the last word, find() returns npos, the length becomes huge
    // and substr() stops at the end of the string.
    const size_t typ = candidate.find(" typ ");
    if (typ != std::string::npos)
      candidateTypes.push_back(candidate.substr(typ + 5, candidate.find(' ', typ + 5) - typ - 5));
    // May run before the other side has its remote description. The session then buffers the
    // candidate and installs it later, so no waiting is needed here.
    relays.push_back(peer->session->addCandidate(candidate, mid, index));
  }
  void didChangeICEState(PeerSession &, ICELinkState state) override { states.push_back(state); }
  void didOpenDataChannel(PeerSession &, const std::string &label) override { opened.push_back(label); }
  void didReceiveCtrl(PeerSession &, const Envelope &envelope) override {
    ctrlTypes.push_back(envelope.type);
    if (envelope.type == CtrlType::keyDown) {
      keyChars.push_back(nlohmann::json::parse(envelope.payload).value("chars", ""));
    }
  }
  void didReceiveMouseMove(PeerSession &, const MouseMovePayload &move) override { moves.push_back(move.seq); }
  void peerSessionDidReceiveRemoteVideo(PeerSession &session) override {
    ++remoteVideos;
    // The old track is released before the count is cleared, so frames from a replaced connection
    // cannot add to the new count. After a restart, frames therefore counts the new track alone.
    detach();
    renderer.frames = 0;
    attached = session.remoteVideoTrack();
    attached->addRenderer(&renderer);
  }
};

// Runs a task on the test's event loop and waits for it. An empty result means that the limit
// passed first, which callers must tell apart from an error carried inside the result.
template <typename T>
std::optional<T> await(QCoro::Task<T> task, std::chrono::milliseconds limit = 20s) {
  std::optional<T> result;
  auto runner = [&]() -> QCoro::Task<void> { result.emplace(co_await std::move(task)); };
  auto started = runner();
  runUntil([&] { return result.has_value(); }, limit);
  return result;
}

class PeerSessionLoopback : public ::testing::Test {
 protected:
  void SetUp() override { farhand::testing::testApplication(); }
  void TearDown() override {
    // The timer goes first because its callback uses the pool and the host session. The sessions
    // close next, the loop runs for 50 ms to deliver what is still queued, and the TURN server
    // goes last so that it outlives the connections using it. The null checks cover a test skipped
    // before build().
    frameTimer.stop();
    controller.detach();
    if (controller.session) controller.session->close();
    if (host.session) host.session->close();
    farhand::testing::runFor(50ms);
    turn.reset();
  }

  void build(std::vector<ICEServerSpec> servers = {}, bool relay = false) {
    PeerSessionOptions options;
    options.pinLoopbackForTests = true;
    controller.session = std::make_unique<PeerSession>(servers, true, PeerMediaRole::receiveScreen, relay,
                                                       platform::WebRtcBinPeerConnectionFactory::shared(), options);
    host.session = std::make_unique<PeerSession>(servers, false, PeerMediaRole::sendScreen, relay,
                                                 platform::WebRtcBinPeerConnectionFactory::shared(), options);
    controller.peer = &host;
    host.peer = &controller;
    controller.session->setDelegate(&controller);
    host.session->setDelegate(&host);
    // start() returns an optional error, so a false value means success.
    ASSERT_FALSE(controller.session->start());
    ASSERT_FALSE(host.session->start());
  }

  // The coordinator's part: offer, verify (here: take the fingerprints as they are), answer.
  void negotiate(bool restart) {
    // The order is fixed: the host can answer only once the offer is installed, and the controller
    // takes an answer only for an offer it has made. With restart set, createOffer() moves the
    // controller to a fresh connection and the host follows when the second offer arrives.
    auto offer = await(controller.session->createOffer(restart));
    ASSERT_TRUE(offer && offer->ok()) << (offer ? offer->error().text() : "timeout");
    offerSdp = (*offer)->sdp;
    // The expected fingerprints are read from the same text that is installed, so the session's
    // comparison of installed and verified fingerprints has to agree.
    auto installed =
        await(host.session->setRemoteDescription("offer", offerSdp, TolvaneCore::SdpAuth::fingerprints(offerSdp)));
    ASSERT_TRUE(installed);
    ASSERT_FALSE(*installed) << (*installed)->text();
    auto answer = await(host.session->createAnswer());
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error().text() : "timeout");
    answerSdp = (*answer)->sdp;
    auto accepted = await(
        controller.session->setRemoteDescription("answer", answerSdp, TolvaneCore::SdpAuth::fingerprints(answerSdp)));
    ASSERT_TRUE(accepted);
    ASSERT_FALSE(*accepted) << (*accepted)->text();
  }

  void feedFrames(int width, int height) {
    pool = std::make_unique<PixelBufferPool>(width, height);
    host.session->apply(QualityProfile::profile(QualityWireMode::automatic, width, height));
    // The callback keeps running through an ICE restart. It reaches the session, not one
    // connection, so frames flow to whichever connection the session has at that moment.
    QObject::connect(&frameTimer, &QTimer::timeout, [this] {
      auto buffer = pool->take();
      // The brightness changes with every frame, so the picture is never still: frame 0 is filled
      // with 30, frame 35 with 205, and frame 36 wraps back to 30. The luma plane ends where the
      // chroma begins.
      std::memset(buffer->lumaData(), 30 + (frameNumber * 5) % 180, buffer->chromaOffset());
      // 128 is the neutral chroma value, so the picture is plain grey.
      std::memset(buffer->chromaData(), 128, buffer->byteSize() - buffer->chromaOffset());
      // Timestamps come from the frame number and not from a clock, so they stay evenly spaced
      // when the timer is late: frame 2 gets 66,666,666.
      host.session->submit(buffer, frameNumber++ * 33'333'333LL);
    });
    frameTimer.start(33);
  }

  bool bothReady(std::chrono::milliseconds limit = 30s) {
    // A session is ready when both of its channels are open; "ctrl" alone is not enough.
    return runUntil([&] { return controller.session->isReady() && host.session->isReady(); }, limit);
  }

  Side controller;
  Side host;
  std::string offerSdp;
  std::string answerSdp;
  QTimer frameTimer;
  std::unique_ptr<PixelBufferPool> pool;
  // Never reset within a test, so timestamps keep rising across an ICE restart.
  int64_t frameNumber = 0;
  std::optional<farhand::testing::TurnServer> turn;
};

TEST_F(PeerSessionLoopback, ConnectsCarriesMessagesAndVideoAndRestarts) {
  build();
  feedFrames(640, 360);
  negotiate(false);
  EXPECT_NE(offerSdp.find("profile-level-id=42e034"), std::string::npos);
  // The host answers and sends its screen, so its video section must point one way.
  EXPECT_NE(answerSdp.find("a=sendonly"), std::string::npos) << answerSdp;
  // Candidates travel one by one through didGatherCandidate(), so the description itself must
  // carry none.
  EXPECT_EQ(answerSdp.find("a=candidate"), std::string::npos);
  ASSERT_TRUE(bothReady()) << "channels did not open";
  // The path may be reported as connected, as completed or as both, so either state counts.
  EXPECT_TRUE(std::find(controller.states.begin(), controller.states.end(), ICELinkState::Connected) !=
                  controller.states.end() ||
              std::find(controller.states.begin(), controller.states.end(), ICELinkState::Completed) !=
                  controller.states.end());

  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(controller.session->send(OutboundInput{OutboundInput::Key{true, KeyPayload{0, 0, std::to_string(i)}}}),
              std::nullopt);
  }
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(controller.session->send(OutboundInput{OutboundInput::Move{0.5, 0.5}}), std::nullopt);
  ASSERT_FALSE(host.session->sendDisplayInfo(DisplayInfoPayload{640, 360, 1.0}));
  ASSERT_FALSE(host.session->sendCtrl("ping", {{"t", 1}}));
  // The two messages expected on the controller are the display info and the ping sent just above.
  ASSERT_TRUE(runUntil([&] { return host.keyChars.size() == 30 && controller.ctrlTypes.size() >= 2; }, 20s));
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(host.keyChars[i], std::to_string(i));                 // order kept on "ctrl"
  EXPECT_TRUE(runUntil([&] { return !host.moves.empty(); }, 10s));  // "hi" may drop, not all
  // The receiving session drops a move whose number is not newer than the last one it passed on,
  // so the list stays sorted although "hi" does not keep order.
  EXPECT_TRUE(std::is_sorted(host.moves.begin(), host.moves.end()));
  ASSERT_TRUE(runUntil([&] { return controller.renderer.frames >= 10; }, 30s)) << "no decoded video";
  EXPECT_EQ(controller.renderer.width, 640);
  EXPECT_EQ(controller.remoteVideos, 1);

  auto video = await(controller.session->videoStatistics());
  ASSERT_TRUE(video);
  EXPECT_GT(video->framesDecoded, 0);
  EXPECT_EQ(video->codecMimeType, "video/H264");
  EXPECT_EQ(video->frameWidth, 640);
  auto sent = await(host.session->videoStatistics());
  ASSERT_TRUE(sent);
  EXPECT_GT(sent->framesEncoded, 0);
  EXPECT_GT(sent->bytesSent, 0);
  auto path = await(host.session->icePathStatistics());
  // Two layers: the outer optional is empty on a timeout, the inner one when the session has no
  // path to report.
  ASSERT_TRUE(path && *path);
  EXPECT_TRUE((*path)->selected);
  EXPECT_EQ((*path)->localCandidateType, "host");
  EXPECT_FALSE((*path)->usesRelay());

  // ICE restart: a fresh connection under the same sessions, counters carried on.
  const int64_t movesBefore = controller.session->outgoingMoveSeq();
  const int64_t framesBefore = host.session->framesSubmitted();
  // Cleared so that the later count of two means the channels of the new connection and not those
  // opened before the restart.
  controller.opened.clear();
  host.opened.clear();
  negotiate(true);
  EXPECT_EQ(controller.session->connectionGeneration(), 2);
  EXPECT_EQ(host.session->connectionGeneration(), 2);
  ASSERT_TRUE(bothReady()) << "channels did not reopen after the restart";
  EXPECT_EQ(controller.opened.size(), 2u);
  ASSERT_EQ(controller.session->send(OutboundInput{OutboundInput::Move{0.1, 0.1}}), std::nullopt);
  // The counter belongs to the session and not to the connection. Had it started again at 1, the
  // host would have dropped the new moves as old.
  EXPECT_EQ(controller.session->outgoingMoveSeq(), movesBefore + 1);
  EXPECT_GE(host.session->framesSubmitted(), framesBefore);
  // The frame count went back to zero when the second track arrived, so these five frames were
  // decoded by the new connection.
  ASSERT_TRUE(runUntil([&] { return controller.remoteVideos == 2 && controller.renderer.frames >= 5; }, 30s))
      << "no decoded video after the restart";
  host.keyChars.clear();
  ASSERT_EQ(controller.session->send(OutboundInput{OutboundInput::Key{true, KeyPayload{0, 0, "again"}}}), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return host.keyChars.size() == 1; }, 10s));
}

TEST_F(PeerSessionLoopback, RelayOnlyThroughALocalTurnServer) {
  if (QStandardPaths::findExecutable("turnserver").isEmpty()) GTEST_SKIP() << "coturn is not installed";
  turn.emplace("s3cret/pw");
  ASSERT_TRUE(turn->running()) << "turnserver did not start listening";

  std::vector<ICEServerSpec> servers{turn->spec()};
  // No other kind of candidate may be used with the relay flag set, so a connection proves that
  // the TURN server carried it.
  build(servers, true);
  feedFrames(320, 240);
  negotiate(false);
  ASSERT_TRUE(bothReady(40s)) << "no relayed connection";
  // These loops would also pass on empty lists. The check of usesRelay() at the end is what shows
  // the path in use.
  for (const std::string &type : controller.candidateTypes)
    EXPECT_EQ(type, "relay");
  for (const std::string &type : host.candidateTypes)
    EXPECT_EQ(type, "relay");
  ASSERT_TRUE(runUntil([&] { return controller.renderer.frames >= 5; }, 30s)) << "no relayed video";
  auto path = await(host.session->icePathStatistics());
  ASSERT_TRUE(path && *path);
  EXPECT_TRUE((*path)->usesRelay());
}

}  // namespace
}  // namespace farhand
