// Two real webrtcbin peers on loopback, driven through the platform layer alone.
#include <gtest/gtest.h>

#include <QTimer>
#include <deque>
#include <iostream>
#include <map>

#include "FarHandCore/Transport/PixelBufferPool.h"
#include "FarHandCore/Transport/RemoteVideoTrack.h"
#include "Platform/WebRtcBinPeerConnection.h"
#include "Platform/WebRtcBinPeerConnectionFactory.h"
#include "QtTestLoop.h"

namespace farhand::platform {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;

struct CountingRenderer : VideoRenderer {
  std::atomic<int> frames{0};
  std::atomic<int> width{0}, height{0};
  void setSize(int w, int h) override {
    width = w;
    height = h;
  }
  void renderFrame(const VideoFrame &frame) override {
    if (frame.i420() && frame.i420()->dataY) ++frames;
  }
};

struct LayerPeer : PeerConnectionObserver {
  std::unique_ptr<PeerConnection> connection;
  LayerPeer *other = nullptr;
  bool remoteSet = false;
  std::vector<IceCandidate> pending;
  std::vector<IceCandidate> gathered;
  IceConnectionState ice = IceConnectionState::newState;
  std::map<std::string, std::shared_ptr<DataChannel>> channels;
  std::map<std::string, bool> open;
  std::map<std::string, std::vector<std::string>> received;
  std::shared_ptr<RemoteVideoTrack> track;
  CountingRenderer renderer;

  ~LayerPeer() override {
    if (track) track->removeRenderer(&renderer);
  }
  void onIceConnectionStateChanged(IceConnectionState state) override { ice = state; }
  void onIceCandidate(const IceCandidate &candidate) override {
    gathered.push_back(candidate);
    other->deliverCandidate(candidate);
  }
  void deliverCandidate(const IceCandidate &candidate) {
    if (!remoteSet) {
      pending.push_back(candidate);
      return;
    }
    connection->addIceCandidate(candidate, [](OperationResult) {});
  }
  void onRemoteDataChannel(std::shared_ptr<DataChannel> channel) override {
    channels[channel->label()] = channel;
    if (channel->state() == DataChannelState::open) open[channel->label()] = true;
  }
  void onDataChannelStateChanged(const std::string &label, DataChannelState state) override {
    open[label] = state == DataChannelState::open;
  }
  void onDataChannelMessage(const std::string &label, const std::string &bytes) override {
    received[label].push_back(bytes);
  }
  void onRemoteVideoTrack(std::shared_ptr<RemoteVideoTrack> remote) override {
    track = remote;
    track->setEnabled(true);
    track->addRenderer(&renderer);
  }
  void remoteDescriptionInstalled() {
    remoteSet = true;
    for (const IceCandidate &candidate : pending)
      connection->addIceCandidate(candidate, [](OperationResult) {});
    pending.clear();
  }
};

// Waits until no connection of the process holds a streaming state or a promise any more (a closed
// connection's pipeline finishes its teardown within WebRtcBinTeardown::closeLimit).
::testing::AssertionResult everythingReleased() {
  if (runUntil(
          [] {
            const auto census = WebRtcBinPeerConnection::census();
            return census.streamingStates == 0 && census.promises == 0;
          },
          10s)) {
    return ::testing::AssertionSuccess();
  }
  const auto census = WebRtcBinPeerConnection::census();
  return ::testing::AssertionFailure() << census.streamingStates << " streaming states and " << census.promises
                                       << " promises still held";
}

std::string describe(const DescriptionResult &result) {
  if (auto *error = std::get_if<PeerConnectionError>(&result)) return "error: " + error->message;
  return "ok";
}

class WebRtcBinPair : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    controller.other = &host;
    host.other = &controller;
    PeerConnectionConfiguration configuration;
    configuration.pinLoopbackForTests = true;
    controller.connection = factory.create(configuration, controller);
    host.connection = factory.create(configuration, host);
    ASSERT_TRUE(controller.connection && host.connection);
  }
  void TearDown() override {
    frameTimer.stop();
    if (controller.track) controller.track->removeRenderer(&controller.renderer);
    controller.connection.reset();
    host.connection.reset();
  }

  void negotiate() {
    bool done = false;
    std::string failure;
    controller.connection->createOffer(false, [&](DescriptionResult offer) {
      if (!std::holds_alternative<SessionDescription>(offer)) {
        failure = describe(offer);
        done = true;
        return;
      }
      const auto description = std::get<SessionDescription>(offer);
      offerSdp = description.sdp;
      controller.connection->setLocalDescription(description, [&, description](OperationResult local) {
        if (local) failure = "offer local: " + local->message;
        host.connection->setRemoteDescription(description, [&](OperationResult remote) {
          if (remote) failure = "offer remote: " + remote->message;
          host.remoteDescriptionInstalled();
          host.connection->createAnswer([&](DescriptionResult answer) {
            if (!std::holds_alternative<SessionDescription>(answer)) {
              failure = describe(answer);
              done = true;
              return;
            }
            const auto answerDescription = std::get<SessionDescription>(answer);
            answerSdp = answerDescription.sdp;
            host.connection->setLocalDescription(answerDescription, [&, answerDescription](OperationResult) {
              controller.connection->setRemoteDescription(answerDescription, [&](OperationResult installed) {
                if (installed) failure = "answer remote: " + installed->message;
                controller.remoteDescriptionInstalled();
                done = true;
              });
            });
          });
        });
      });
    });
    ASSERT_TRUE(runUntil([&] { return done; }, 20s)) << "negotiation did not finish";
    ASSERT_EQ(failure, "");
  }

  void startFrames(int width, int height) {
    pool = std::make_unique<PixelBufferPool>(width, height);
    QObject::connect(&frameTimer, &QTimer::timeout, [this] {
      auto buffer = pool->take();
      std::memset(buffer->lumaData(), 40 + (frameNumber * 7) % 150, buffer->chromaOffset());
      std::memset(buffer->chromaData(), 128, buffer->byteSize() - buffer->chromaOffset());
      host.connection->submitFrame(buffer, frameNumber++ * 33'333'333LL);
    });
    frameTimer.start(33);
  }

  WebRtcBinPeerConnectionFactory factory;
  LayerPeer controller;
  LayerPeer host;
  std::string offerSdp;
  std::string answerSdp;
  QTimer frameTimer;
  std::unique_ptr<PixelBufferPool> pool;
  int64_t frameNumber = 0;
};

TEST_F(WebRtcBinPair, ConnectsWithChannelsAndDecodedVideo) {
  ASSERT_TRUE(controller.connection->addReceiveOnlyVideo("fh-media"));
  ASSERT_TRUE(host.connection->addScreenTrack("fh-media"));
  const auto codecs = factory.receiverVideoCapabilities();
  ASSERT_FALSE(codecs.empty());
  EXPECT_TRUE(controller.connection->setVideoCodecPreferences(codecs));
  EXPECT_TRUE(host.connection->setVideoCodecPreferences(codecs));
  controller.channels["ctrl"] = controller.connection->createDataChannel("ctrl", true, std::nullopt);
  controller.channels["hi"] = controller.connection->createDataChannel("hi", false, 0);
  ASSERT_TRUE(controller.channels["ctrl"] && controller.channels["hi"]);
  startFrames(640, 360);

  negotiate();
  EXPECT_NE(answerSdp.find("a=sendonly"), std::string::npos) << answerSdp;

  ASSERT_TRUE(runUntil(
      [&] {
        return controller.open["ctrl"] && controller.open["hi"] && host.open["ctrl"] && host.open["hi"] &&
               host.channels.count("ctrl") && host.channels.count("hi");
      },
      30s))
      << "channels did not open";
  EXPECT_TRUE(controller.ice == IceConnectionState::connected || controller.ice == IceConnectionState::completed);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(controller.channels["ctrl"]->sendText("c" + std::to_string(i)));
  EXPECT_TRUE(host.channels["ctrl"]->sendText("from host"));
  EXPECT_TRUE(controller.channels["hi"]->sendText("move"));
  ASSERT_TRUE(
      runUntil([&] { return host.received["ctrl"].size() == 20 && controller.received["ctrl"].size() == 1; }, 20s));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(host.received["ctrl"][i], "c" + std::to_string(i));
  EXPECT_EQ(controller.received["ctrl"][0], "from host");

  ASSERT_TRUE(runUntil([&] { return controller.renderer.frames >= 10; }, 30s)) << "no decoded frames";
  ASSERT_TRUE(controller.track);
  EXPECT_EQ(controller.track->streamId(), "fh-media");
  EXPECT_EQ(controller.renderer.width, 640);
  EXPECT_EQ(controller.renderer.height, 360);
  for (const IceCandidate &candidate : controller.gathered) {
    EXPECT_EQ(candidate.sdpMid.value_or(""), "video0") << candidate.candidate;
  }

  std::vector<StatisticsEntry> controllerStats, hostStats;
  bool gotController = false, gotHost = false;
  controller.connection->getStatistics([&](std::vector<StatisticsEntry> entries) {
    controllerStats = std::move(entries);
    gotController = true;
  });
  host.connection->getStatistics([&](std::vector<StatisticsEntry> entries) {
    hostStats = std::move(entries);
    gotHost = true;
  });
  ASSERT_TRUE(runUntil([&] { return gotController && gotHost; }, 10s));
  if (std::getenv("FH_DUMP_STATS")) {
    for (auto &e : controllerStats)
      std::cout << "controller " << e.type << " " << e.values.dump() << "\n";
    for (auto &e : hostStats)
      std::cout << "host " << e.type << " " << e.values.dump() << "\n";
  }

  // Every promise of the session (offer, answer, four descriptions, statistics) and both
  // connections' streaming states are released once the connections are gone.
  frameTimer.stop();
  controller.connection.reset();
  host.connection.reset();
  EXPECT_TRUE(everythingReleased());
}

// Requests still waiting when a connection goes (closed, or destroyed without a close) complete
// once, with the connection's error, and their promises and the connection's state are released
// all the same, whether webrtcbin had answered by then or not.
TEST_F(WebRtcBinPair, RequestsOutstandingAtCloseCompleteOnceAndAreReleased) {
  ASSERT_TRUE(controller.connection->addReceiveOnlyVideo("fh-media"));
  ASSERT_TRUE(host.connection->addScreenTrack("fh-media"));
  controller.channels["ctrl"] = controller.connection->createDataChannel("ctrl", true, std::nullopt);
  int completions = 0;
  std::vector<std::string> errors;
  int statisticsEntries = 0;
  controller.connection->createOffer(false, [&](DescriptionResult offer) {
    ++completions;
    if (auto *error = std::get_if<PeerConnectionError>(&offer)) errors.push_back(error->message);
  });
  const SessionDescription bare{SdpType::offer, "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"};
  host.connection->setRemoteDescription(bare, [&](OperationResult result) {
    ++completions;
    if (result) errors.push_back(result->message);
  });
  for (LayerPeer *peer : {&controller, &host}) {
    peer->connection->getStatistics([&](std::vector<StatisticsEntry> entries) {
      ++completions;
      statisticsEntries += static_cast<int>(entries.size());
    });
  }
  host.connection->close();
  controller.connection.reset();
  host.connection.reset();
  EXPECT_TRUE(everythingReleased());
  EXPECT_TRUE(runUntil([&] { return completions == 4; }, 5s));
  EXPECT_EQ(completions, 4);
  EXPECT_EQ(statisticsEntries, 0);
  EXPECT_EQ(errors, (std::vector<std::string>{"the peer connection is closed", "the peer connection is closed"}));
}

// The host's side goes away without a word (its agent stops answering): the controller's ICE,
// which checks the peer's consent, reports "failed" instead of staying connected. A correctness
// bound, not a speed target.
TEST_F(WebRtcBinPair, APeerThatStopsAnsweringIsReportedFailed) {
  // webrtcbin derives its ICE state from the media transceivers: video as in a session.
  ASSERT_TRUE(controller.connection->addReceiveOnlyVideo("fh-media"));
  ASSERT_TRUE(host.connection->addScreenTrack("fh-media"));
  const auto codecs = factory.receiverVideoCapabilities();
  EXPECT_TRUE(controller.connection->setVideoCodecPreferences(codecs));
  EXPECT_TRUE(host.connection->setVideoCodecPreferences(codecs));
  controller.channels["ctrl"] = controller.connection->createDataChannel("ctrl", true, std::nullopt);
  startFrames(320, 180);
  negotiate();
  ASSERT_TRUE(runUntil(
      [&] { return controller.ice == IceConnectionState::connected || controller.ice == IceConnectionState::completed; },
      30s));
  frameTimer.stop();
  host.connection->close();
  EXPECT_TRUE(runUntil([&] { return controller.ice == IceConnectionState::failed; }, 20s))
      << "the controller's ICE stayed " << static_cast<int>(controller.ice);
}

}  // namespace
}  // namespace farhand::platform
