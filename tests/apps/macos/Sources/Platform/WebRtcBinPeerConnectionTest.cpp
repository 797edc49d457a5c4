// Two real webrtcbin peers on loopback, driven through the platform layer alone.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>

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

// The luma and chroma at the centre of a 16×16 block.
struct BlockCentre {
  uint8_t y, u, v;
};

// Keeps the centre of every 16×16 block of the last decoded picture, to compare it with what the
// host sent.
struct BlockRenderer : VideoRenderer {
  std::mutex mutex;
  std::vector<BlockCentre> centres;                             // row by row, guarded by mutex
  std::vector<std::vector<BlockCentre>> history;                // every picture's centres, guarded by mutex
  std::vector<std::chrono::steady_clock::time_point> arrivals;  // when each of history came, guarded by mutex
  // Asked as each picture comes (on the decoder's thread): the video packets missing so far.
  std::function<int()> countMissing;
  std::vector<int> missingAtArrival;  // its answer for each of history, guarded by mutex
  int blocksWide = 0;
  std::atomic<int> frames{0};
  void setSize(int, int) override {}
  void renderFrame(const VideoFrame &frame) override {
    const I420Planes *planes = frame.i420();
    if (!planes || !planes->dataY) return;
    std::lock_guard lock(mutex);
    blocksWide = planes->width / 16;
    centres.clear();
    for (int y = 8; y < planes->height; y += 16)
      for (int x = 8; x + 8 <= planes->width; x += 16)
        centres.push_back({planes->dataY[y * planes->strideY + x], planes->dataU[y / 2 * planes->strideU + x / 2],
                           planes->dataV[y / 2 * planes->strideV + x / 2]});
    history.push_back(centres);
    arrivals.push_back(std::chrono::steady_clock::now());
    missingAtArrival.push_back(countMissing ? countMissing() : 0);
    ++frames;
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
  BlockRenderer blocks;

  ~LayerPeer() override {
    if (track) {
      track->removeRenderer(&renderer);
      track->removeRenderer(&blocks);
    }
  }
  void onIceConnectionStateChanged(IceConnectionState state) override {
    ice = state;
    iceHistory.push_back(state);
  }
  std::vector<IceConnectionState> iceHistory;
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
    track->addRenderer(&blocks);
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
    controller.blocks.countMissing = [this] { return videoPacketsMissing(); };
    PeerConnectionConfiguration configuration;
    configuration.pinLoopbackForTests = true;
    host.connection = factory.create(configuration, host);
    configuration.receiveLossForTests = [this](std::span<const std::uint8_t> datagram) { return lose(datagram); };
    controller.connection = factory.create(configuration, controller);
    ASSERT_TRUE(controller.connection && host.connection);
  }
  void TearDown() override {
    frameTimer.stop();
    if (controller.track) {
      controller.track->removeRenderer(&controller.renderer);
      controller.track->removeRenderer(&controller.blocks);
    }
    controller.connection.reset();
    host.connection.reset();
    // The controller's pipeline calls lose() on its own thread until its teardown is done.
    EXPECT_TRUE(everythingReleased());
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

  // Loses the packets of the video's next frame whose places in it `losing` names (0 is the
  // first). Media is RTP of a dynamic payload type; the first SSRC seen is the video's own, so
  // retransmissions (another SSRC) always arrive.
  bool lose(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < 12 || (datagram[0] >> 6) != 2 || (datagram[1] & 0x7f) < 96) return false;
    const uint32_t ssrc =
        uint32_t(datagram[8]) << 24 | uint32_t(datagram[9]) << 16 | uint32_t(datagram[10]) << 8 | datagram[11];
    uint32_t expected = 0;
    videoSsrc.compare_exchange_strong(expected, ssrc);
    if (ssrc != videoSsrc) return false;
    const bool last = (datagram[1] & 0x80) != 0;
    std::lock_guard lock(lossMutex);
    const bool lost = loseArmed(last);
    if (!lost) noteArrival(static_cast<uint16_t>(datagram[2] << 8 | datagram[3]));
    return lost;
  }
  // Whether the armed loss takes the video packet that came now. Under lossMutex.
  bool loseArmed(bool last) {
    if (!lossArmed) return false;
    const int place = placeInFrame++;
    if (last) {
      lossArmed = false;
      packetsInLossFrame = placeInFrame;
    }
    const bool lost = std::find(losing.begin(), losing.end(), place) != losing.end() ||
                      (last && std::find(losing.begin(), losing.end(), -1) != losing.end());
    if (lost) ++packetsLost;
    return lost;
  }
  // Notes a video packet that reached the controller: the sequence numbers it skips are missing
  // until they come after all (out of order). Under lossMutex.
  void noteArrival(uint16_t sequence) {
    int64_t extended = sequence;
    if (highestSequence >= 0) {
      // The packet's place nearest the highest one so far.
      extended = highestSequence + static_cast<int16_t>(static_cast<uint16_t>(sequence - highestSequence));
    }
    if (highestSequence >= 0 && extended > highestSequence) {
      for (int64_t skipped = highestSequence + 1; skipped < extended; ++skipped)
        missingSequences.insert(skipped);
    }
    missingSequences.erase(extended);
    highestSequence = std::max(highestSequence, extended);
  }
  // The video packets that never reached the controller so far, lost on the way or taken by an
  // armed loss, as far as a later packet shows them.
  int videoPacketsMissing() {
    std::lock_guard lock(lossMutex);
    return static_cast<int>(missingSequences.size());
  }
  void armLoss(std::vector<int> places) {
    std::lock_guard lock(lossMutex);
    losing = std::move(places);
    placeInFrame = 0;
    lossArmed = true;
  }

  // A picture: the luma of each pixel, and one chroma for the whole picture. Compared with the
  // controller's at the centres of the 16×16 blocks.
  struct Picture {
    std::function<uint8_t(int x, int y)> luma;
    uint8_t u = 128;
    uint8_t v = 128;
  };
  // Every block a flat grey that changes with every frame.
  static Picture blockPicture(int64_t frame) {
    return {
        [frame](int x, int y) { return static_cast<uint8_t>(32 + (frame * 37 + x / 16 * 11 + y / 16 * 23) % 190); }};
  }
  std::shared_ptr<PixelBuffer> paint(const Picture &picture) {
    auto buffer = pool->take();
    for (int y = 0; y < buffer->height(); ++y)
      for (int x = 0; x < buffer->width(); ++x)
        buffer->lumaData()[y * buffer->lumaStride() + x] = picture.luma(x, y);
    uint8_t *chroma = buffer->chromaData();
    for (size_t i = 0; i + 1 < buffer->byteSize() - buffer->chromaOffset(); i += 2) {
      chroma[i] = picture.u;
      chroma[i + 1] = picture.v;
    }
    return buffer;
  }
  // How many of the block centres are more than 12 off the picture's, in luma or chroma.
  int blocksOff(const Picture &picture, const std::vector<BlockCentre> &centres) const {
    if (centres.empty()) return -1;
    int off = 0;
    for (size_t i = 0; i < centres.size(); ++i) {
      const int bx = static_cast<int>(i) % controller.blocks.blocksWide;
      const int by = static_cast<int>(i) / controller.blocks.blocksWide;
      const BlockCentre &centre = centres[i];
      if (std::abs(centre.y - picture.luma(bx * 16 + 8, by * 16 + 8)) > 12 || std::abs(centre.u - picture.u) > 12 ||
          std::abs(centre.v - picture.v) > 12) {
        ++off;
      }
    }
    return off;
  }
  // The same for the controller's last picture.
  int blocksOff(const Picture &picture) {
    std::lock_guard lock(controller.blocks.mutex);
    return blocksOff(picture, controller.blocks.centres);
  }
  // Video from the host to the controller and a "ctrl" channel, as in a session.
  void addVideoAndControl() {
    ASSERT_EQ(controller.connection->addReceiveOnlyVideo("fh-media"), std::nullopt);
    ASSERT_EQ(host.connection->addScreenTrack("fh-media"), std::nullopt);
    const auto codecs = factory.receiverVideoCapabilities();
    EXPECT_EQ(controller.connection->setVideoCodecPreferences(codecs), std::nullopt);
    EXPECT_EQ(host.connection->setVideoCodecPreferences(codecs), std::nullopt);
    controller.channels["ctrl"] = controller.connection->createDataChannel("ctrl", true, std::nullopt);
  }
  void connectWithVideo(int width, int height, const Picture &first = blockPicture(0)) {
    addVideoAndControl();
    pool = std::make_unique<PixelBufferPool>(width, height);
    submit(first);
    negotiate();
    ASSERT_TRUE(runUntil([&] { return controller.blocks.frames >= 1; }, 30s)) << "no decoded frames";
    // The host's encoder is set up with a black frame while the connection comes up (often before
    // it is set up, here): the controller's first picture is the host's first all the same.
    std::lock_guard lock(controller.blocks.mutex);
    const auto &shown = controller.blocks.history.front();
    EXPECT_FALSE(std::all_of(shown.begin(), shown.end(), [](const BlockCentre &centre) { return centre.y < 16; }))
        << "the controller showed the encoder's set-up frame";
  }
  size_t picturesShown() {
    std::lock_guard lock(controller.blocks.mutex);
    return controller.blocks.history.size();
  }
  // Waits until the controller has the host's last picture again from every one of stillRepeats,
  // the picture being the `shown`th (from 1) it got: the host's screen is still and nothing of it
  // is on the way. A starved machine may drop a repeat before the encoder (the host's frame queue
  // keeps the newest); the screen is still all the same once the last repeat is long due.
  bool awaitStill(size_t shown) {
    const auto repeats = std::size(WebRtcBinPeerConnection::stillRepeats);
    const auto due = std::chrono::milliseconds(WebRtcBinPeerConnection::stillRepeats[repeats - 1]) + 1500ms;
    return runUntil(
        [&] {
          std::lock_guard lock(controller.blocks.mutex);
          const auto &arrivals = controller.blocks.arrivals;
          if (arrivals.size() >= shown + repeats) return true;
          return arrivals.size() >= shown && std::chrono::steady_clock::now() - arrivals[shown - 1] >= due;
        },
        10s);
  }
  void submit(const Picture &picture) { host.connection->submitFrame(paint(picture), frameNumber++ * 33'333'333LL); }

  WebRtcBinPeerConnectionFactory factory;
  std::atomic<uint32_t> videoSsrc{0};
  std::mutex lossMutex;
  bool lossArmed = false;
  std::vector<int> losing;
  int placeInFrame = 0;
  int64_t highestSequence = -1;        // guarded by lossMutex
  std::set<int64_t> missingSequences;  // guarded by lossMutex
  std::atomic<int> packetsInLossFrame{0};
  std::atomic<int> packetsLost{0};
  LayerPeer controller;
  LayerPeer host;
  std::string offerSdp;
  std::string answerSdp;
  QTimer frameTimer;
  std::unique_ptr<PixelBufferPool> pool;
  int64_t frameNumber = 0;
};

TEST_F(WebRtcBinPair, ConnectsWithChannelsAndDecodedVideo) {
  ASSERT_EQ(controller.connection->addReceiveOnlyVideo("fh-media"), std::nullopt);
  ASSERT_EQ(host.connection->addScreenTrack("fh-media"), std::nullopt);
  const auto codecs = factory.receiverVideoCapabilities();
  ASSERT_FALSE(codecs.empty());
  EXPECT_EQ(controller.connection->setVideoCodecPreferences(codecs), std::nullopt);
  EXPECT_EQ(host.connection->setVideoCodecPreferences(codecs), std::nullopt);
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
    EXPECT_EQ(controller.channels["ctrl"]->sendText("c" + std::to_string(i)), std::nullopt);
  EXPECT_EQ(host.channels["ctrl"]->sendText("from host"), std::nullopt);
  EXPECT_EQ(controller.channels["hi"]->sendText("move"), std::nullopt);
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
  ASSERT_EQ(controller.connection->addReceiveOnlyVideo("fh-media"), std::nullopt);
  ASSERT_EQ(host.connection->addScreenTrack("fh-media"), std::nullopt);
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
// which checks the peer's consent, reports the lost path as "disconnected" (an outage the session
// may mend with a restart) instead of staying connected, within the consent lifetime (10 s after
// the last answer) plus one check, and never "failed": that is for a connection that never found a
// path. A correctness bound, not a speed target.
TEST_F(WebRtcBinPair, APeerThatStopsAnsweringIsReportedDisconnected) {
  // webrtcbin derives its ICE state from the media transceivers: video as in a session.
  addVideoAndControl();
  startFrames(320, 180);
  negotiate();
  ASSERT_TRUE(runUntil(
      [&] {
        return controller.ice == IceConnectionState::connected || controller.ice == IceConnectionState::completed;
      },
      30s));
  frameTimer.stop();
  host.connection->close();
  const auto stoppedAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(runUntil([&] { return controller.ice == IceConnectionState::disconnected; }, 20s))
      << "the controller's ICE stayed " << static_cast<int>(controller.ice);
  const auto noticedAfter = std::chrono::steady_clock::now() - stoppedAt;
  EXPECT_LE(noticedAfter, 11s + 2s) << "noticed after "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(noticedAfter).count()
                                    << " ms";
  EXPECT_EQ(std::count(controller.iceHistory.begin(), controller.iceHistory.end(), IceConnectionState::failed), 0);
}

// Video lost on the way (a full socket, a lossy path) leaves the decoder with a damaged reference
// that every later frame builds on. On a still screen nothing later would replace it: the
// controller's picture must become the host's again without another change.
TEST_F(WebRtcBinPair, PictureDamagedByLostPacketsIsRepairedOnAStillScreen) {
  connectWithVideo(1280, 720);
  QObject::connect(&frameTimer, &QTimer::timeout, [this] { submit(blockPicture(frameNumber)); });
  frameTimer.start(33);
  ASSERT_TRUE(runUntil([&] { return controller.blocks.frames >= 10; }, 30s)) << "no decoded frames";

  struct Case {
    const char *name;
    std::vector<int> places;  // -1: the frame's last packet
  };
  frameTimer.stop();
  for (const Case &loss : {Case{"the second packet", {1}}, Case{"the last packet", {-1}}}) {
    SCOPED_TRACE(loss.name);
    ASSERT_TRUE(runUntil([&] { return blocksOff(blockPicture(frameNumber - 1)) == 0; }, 10s))
        << "the picture before the loss";
    ASSERT_TRUE(awaitStill(picturesShown()));
    // Armed and submitted in one go: no other picture can come between.
    armLoss(loss.places);
    const int lostBefore = packetsLost;
    const int64_t still = frameNumber;
    submit(blockPicture(still));
    EXPECT_TRUE(runUntil([&] { return blocksOff(blockPicture(still)) == 0; }, 10s))
        << blocksOff(blockPicture(still)) << " blocks still wrong; " << packetsLost - lostBefore << " of "
        << packetsInLossFrame << " packets lost";
    EXPECT_EQ(packetsLost - lostBefore, 1);
  }
}

// A capture thread sends its frames straight into the connection's sink while the main thread
// moves the still repeats: the controller shows the thread's last frame, the repeats that follow it
// are of that frame, and a closed connection's sink refuses.
TEST_F(WebRtcBinPair, FramesFromACaptureThreadArriveAndTheLastOneStays) {
  connectWithVideo(640, 360);
  ASSERT_TRUE(awaitStill(1));
  const std::shared_ptr<FrameSink> sink = host.connection->frameSink();
  ASSERT_TRUE(sink);
  const int64_t first = frameNumber;
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  for (int i = 0; i < 30; ++i)
    frames.push_back(paint(blockPicture(first + i)));
  frameNumber += 30;
  std::atomic<int> taken{0};
  std::atomic<bool> finished{false};
  std::thread capture([&] {
    for (int i = 0; i < 30; ++i) {
      if (sink->submit(frames[static_cast<size_t>(i)], (first + i) * 33'333'333LL) == FrameSink::Submission::taken) {
        ++taken;
      }
    }
    finished = true;
  });
  // The main thread runs meanwhile, as it would with a session on it.
  const bool done = runUntil([&] { return finished.load(); }, 10s);
  capture.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(taken, 30);
  frames.clear();
  const Picture last = blockPicture(first + 29);
  ASSERT_TRUE(runUntil([&] { return blocksOff(last) == 0; }, 10s)) << blocksOff(last) << " blocks wrong";
  const size_t shown = picturesShown();
  EXPECT_TRUE(runUntil([&] { return picturesShown() > shown; }, 10s)) << "no still repeat after the thread's frames";
  EXPECT_EQ(blocksOff(last), 0);

  host.connection->close();
  EXPECT_EQ(sink->submit(paint(blockPicture(0)), frameNumber * 33'333'333LL), FrameSink::Submission::refused);
}

// A screen sends a frame only when it changes: a whole-screen change after a still screen (a window
// opened, a page turned) costs many times the bits of one frame at the full rate, and the time
// since the last frame pays for it. The encoder must not make up for it by leaving parts of the
// change out, which a still screen would never bring back.
TEST_F(WebRtcBinPair, WholeScreenChangesAfterAStillScreenAreShownWhole) {
  // A busy first picture: its key frame costs far more than one frame's bits.
  const Picture busy{[](int x, int y) { return uint8_t(((x / 7) ^ (y / 5)) % 5 == 0 ? 40 : 128); }};
  connectWithVideo(1920, 1080, busy);
  // The two colours of a probe window (full-range red and blue).
  const Picture red{[](int, int) { return uint8_t{94}; }, 98, 218};
  const Picture blue{[](int, int) { return uint8_t{72}; }, 211, 105};
  ASSERT_TRUE(awaitStill(1));
  // The video packets lost since the controller last showed a whole picture, the picture a change
  // is decoded onto: the busy first picture is never sent exactly, so they count from the start.
  int missingBefore = 0;
  for (int change = 0; change < 6; ++change) {
    SCOPED_TRACE("change " + std::to_string(change));
    const Picture &picture = change % 2 ? blue : red;
    size_t seen = picturesShown();
    submit(picture);
    // The first picture that shows any of the change (a block in its colour: a picture damaged on
    // the way may come late and match its luma here and there) carries it, and must show it whole.
    // The packets missing when it came are the losses that can excuse a part left out: one lost
    // later, on the way to a repair, cannot have touched it.
    std::vector<BlockCentre> first;
    int missingAtFirst = 0;
    ASSERT_TRUE(runUntil(
        [&] {
          std::lock_guard lock(controller.blocks.mutex);
          for (; seen < controller.blocks.history.size(); ++seen) {
            const auto &centres = controller.blocks.history[seen];
            if (blocksOff(picture, centres) < static_cast<int>(centres.size())) {
              first = controller.blocks.history[seen];
              missingAtFirst = controller.blocks.missingAtArrival[seen];
              return true;
            }
          }
          return false;
        },
        10s));
    if (const int leftOut = blocksOff(picture, first); leftOut != 0) {
      // Packets lost on the way (on a busy machine, a key frame's burst of hundreds of packets
      // overflows what the controller's side can take in) may leave part of it out for a moment;
      // the still screen must still get it whole. With nothing lost, the change was sent in part.
      const bool repaired = runUntil([&] { return blocksOff(picture) == 0; }, 10s);
      const int missing = missingAtFirst - missingBefore;
      EXPECT_GT(missing, 0) << "the first picture with the change left " << leftOut
                            << " blocks out, and no video packet was lost before it";
      EXPECT_TRUE(repaired) << blocksOff(picture) << " blocks still wrong; " << missing
                            << " video packets were lost before the first picture with the change, "
                            << videoPacketsMissing() - missingBefore << " by now";
    }
    missingBefore = videoPacketsMissing();
    ASSERT_TRUE(awaitStill(seen + 1));
  }
}

}  // namespace
}  // namespace farhand::platform
