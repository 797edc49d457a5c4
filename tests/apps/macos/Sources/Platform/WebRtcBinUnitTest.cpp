#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/ice.h>
#include <gtest/gtest.h>
#include <nice/agent.h>

#include <QObject>
#include <memory>

#include "FarHandCore/Threading/MainThreadRelay.h"
#include "Platform/EncoderFrameBitrate.h"
#include "Platform/FrameRateMeter.h"
#include "Platform/WebRtcBinIceAgent.h"
#include "Platform/WebRtcBinIceServers.h"
#include "Platform/WebRtcBinPeerConnection.h"
#include "Platform/WebRtcBinStatistics.h"
#include "QtTestLoop.h"

namespace farhand::platform {
namespace {

TEST(WebRtcBinIceServers, TakesTheFirstStunUrlAndTurnUrlsWithCredentialsOnly) {
  std::vector<IceServer> servers{
      {{"turn:relay.example:3478?transport=udp"}, std::nullopt, std::string("lonely")},
      {{"stun:stun.example:19302?x=1", "stun:second.example"}, std::nullopt, std::nullopt},
      {{"turn:relay.example:3478?transport=udp", "turns:relay.example:5349", "stun:ignored"},
       std::string("user@home"),
       std::string("p:ss/w%rd")},
  };
  EXPECT_EQ(WebRtcBinIceServers::stunServer(servers), "stun://stun.example:19302");
  EXPECT_EQ(WebRtcBinIceServers::turnServers(servers),
            (std::vector<std::string>{"turn://user%40home:p%3Ass%2Fw%25rd@relay.example:3478?transport=udp",
                                      "turns://user%40home:p%3Ass%2Fw%25rd@relay.example:5349"}));
  EXPECT_EQ(WebRtcBinIceServers::stunServer({}), std::nullopt);
}

// The encoder counts frames, not time: each frame is given the bits of the time since the last.
TEST(EncoderFrameBitrate, FollowsTheTimeSinceThePreviousFrame) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds since;
    unsigned kbps;
  };
  for (const Case &c : {Case{milliseconds(0), 2000}, Case{milliseconds(20), 2000}, Case{milliseconds(33), 2000},
                        Case{milliseconds(49), 2000}, Case{milliseconds(51), 4000}, Case{milliseconds(100), 6000},
                        Case{milliseconds(250), 16000}, Case{milliseconds(1000), 16000},
                        Case{milliseconds(11000), 16000}}) {
    EXPECT_EQ(EncoderFrameBitrate::forInterval(2000, c.since), c.kbps) << c.since.count() << " ms";
  }
  EXPECT_EQ(EncoderFrameBitrate::forInterval(8000, std::chrono::hours(1)), 64000u);
}

}  // namespace
}  // namespace farhand::platform

namespace farhand::platform {
namespace {

StatisticsEntry entry(const std::string &type, const std::string &id, nlohmann::json values) {
  return StatisticsEntry(type, id, std::move(values));
}

const StatisticsEntry *find(const std::vector<StatisticsEntry> &entries, const std::string &id) {
  for (const auto &e : entries)
    if (e.text("id") == id) return &e;
  return nullptr;
}

TEST(WebRtcBinStatistics, CompletesWhatWebrtcbinLeavesOut) {
  // Shaped like a real webrtcbin report of a receiving peer (ids and fields as it writes them).
  std::vector<StatisticsEntry> raw{
      entry("codec", "codec-src", {}),
      entry("remote-candidate", "ice-candidate-local_1", {{"candidateType", "relay"}, {"relayProtocol", "udp"}}),
      entry("local-candidate", "ice-candidate-remote_1", {{"candidateType", "host"}}),
      entry("candidate-pair", "pair",
            {{"localCandidateId", "ice-candidate-local_1"}, {"remoteCandidateId", "ice-candidate-remote_1"}}),
      entry("inbound-rtp", "in", {{"codecId", "codec-src"}, {"bytesReceived", 5000}, {"packetsReceived", 9}}),
      entry("outbound-rtp", "rtcp-only", {{"bytesSent", 0}, {"packetsSent", 0}}),
      entry("remote-inbound-rtp", "rr", {{"roundTripTime", 0.034}, {"packetsLost", 0}}),
  };
  WebRtcBinStatistics::Layer layer;
  layer.framesDecoded = 42;
  layer.decodedWidth = 1280;
  layer.decodedHeight = 720;
  layer.decodedFramesPerSecond = 30;
  layer.receivedCodecMimeType = "video/H264";
  const auto out = WebRtcBinStatistics::translate(raw, layer);

  EXPECT_EQ(find(out, "rtcp-only"), nullptr);
  const auto *inbound = find(out, "in");
  ASSERT_TRUE(inbound);
  EXPECT_EQ(inbound->text("kind"), "video");
  EXPECT_EQ(inbound->integer("framesDecoded"), 42);
  EXPECT_EQ(inbound->integer("frameWidth"), 1280);
  EXPECT_EQ(inbound->text("decoderImplementation"), "avdec_h264");
  EXPECT_EQ(find(out, "codec-src")->text("mimeType"), "video/H264");
  const auto *pair = find(out, "pair");
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->flag("selected"));
  EXPECT_EQ(pair->text("state"), "succeeded");
  EXPECT_EQ(pair->integer("bytesReceived"), 5000);
  EXPECT_EQ(pair->number("currentRoundTripTime"), 0.034);
  EXPECT_EQ(find(out, "ice-candidate-local_1")->type, "local-candidate");
  EXPECT_EQ(find(out, "ice-candidate-remote_1")->type, "remote-candidate");
  bool transport = false;
  for (const auto &e : out)
    transport = transport || (e.type == "transport" && e.text("selectedCandidatePairId") == "pair");
  EXPECT_TRUE(transport);
  EXPECT_EQ(WebRtcBinStatistics::camelCase("packets-received"), "packetsReceived");
}

TEST(FrameRateMeter, CountsTheLastSecond) {
  FrameRateMeter meter;
  const auto start = FrameRateMeter::Clock::now();
  for (int i = 0; i < 30; ++i)
    meter.tick(start + std::chrono::milliseconds(i * 50));
  EXPECT_EQ(meter.rate(start + std::chrono::milliseconds(1450)), 20.0);
  EXPECT_EQ(meter.rate(start + std::chrono::seconds(5)), 0.0);
}

TEST(WebRtcBinPeerConnection, ReadsTheOffersFirstH264FormatOfTheFirstVideoSection) {
  struct Case {
    std::string sdp;
    int payloadType;
    std::string profileLevelId;
  };
  const std::string audio = "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 H264/90000\r\n";
  for (const Case &c : {
           Case{"m=video 9 X 97 96\r\na=rtpmap:97 H264/90000\r\na=fmtp:97 "
                "packetization-mode=0;profile-level-id=42e01f\r\n"
                "a=rtpmap:96 h264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=42e034\r\n",
                96, "42e034"},
           Case{audio + "m=video 9 X 100\na=rtpmap:100 H264/90000\na=fmtp:100 profile-level-id=640c1f\n", 100,
                "640c1f"},
           Case{"m=video 9 X 98\r\na=rtpmap:98 VP8/90000\r\n", -1, ""},
           Case{"m=video 9 X 98\r\nm=video 9 X 96\r\na=rtpmap:96 H264/90000\r\n", -1, ""},
       }) {
    const auto format = WebRtcBinPeerConnection::firstH264Format(c.sdp);
    EXPECT_EQ(format.payloadType, c.payloadType) << c.sdp;
    EXPECT_EQ(format.profileLevelId, c.profileLevelId) << c.sdp;
  }
}

// Nothing asks the local router to map ports: every agent, as made and as webrtcbin holds it.
TEST(WebRtcBinIceAgent, AgentsNeverUseUpnp) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  const auto upnpOf = [](gpointer agent) {
    gboolean upnp = TRUE;
    g_object_get(agent, "upnp", &upnp, nullptr);
    return upnp;
  };
  for (const char *name : {"first-ice", "second-ice"}) {
    GstWebRTCICE *ice = WebRtcBinIceAgent::create(name);
    ASSERT_NE(ice, nullptr);
    ASSERT_NE(WebRtcBinIceAgent::niceAgent(ice), nullptr);
    EXPECT_FALSE(upnpOf(WebRtcBinIceAgent::niceAgent(ice))) << name;

    GValue value = G_VALUE_INIT;
    g_value_init(&value, GST_TYPE_WEBRTC_ICE);
    g_value_set_object(&value, gst_object_ref(ice));
    const char *names[] = {"ice-agent"};
    GstElement *webrtc = gst_element_factory_make_with_properties("webrtcbin", 1, names, &value);
    g_value_unset(&value);
    ASSERT_NE(webrtc, nullptr);
    gst_object_ref_sink(webrtc);
    GstWebRTCICE *held = nullptr;
    g_object_get(webrtc, "ice-agent", &held, nullptr);
    ASSERT_NE(held, nullptr);
    NiceAgent *agent = nullptr;
    g_object_get(held, "agent", &agent, nullptr);
    ASSERT_NE(agent, nullptr);
    EXPECT_FALSE(upnpOf(agent)) << name;
    g_object_unref(agent);
    gst_object_unref(held);
    gst_object_unref(webrtc);
    WebRtcBinIceAgent::shutdown(ice);
    gst_object_unref(ice);
  }
}

// What an ICE object hands to GLib or libnice is freed with the object when the callback never
// comes: a server's name resolution queued on the agent's context after its thread stopped, and a
// close that never finishes.
TEST(WebRtcBinIceAgent, CallbacksThatNeverRunAreFreedWithTheObject) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  const std::size_t heldBefore = WebRtcBinIceAgent::callbacksHeld();
  GstWebRTCICE *ice = WebRtcBinIceAgent::create("never-answered-ice");
  ASSERT_NE(ice, nullptr);
  WebRtcBinIceAgent::shutdown(ice);  // nothing runs the agent's context any more
  gst_webrtc_ice_set_stun_server(ice, "stun://stun.example.invalid:3478");
  ASSERT_NE(gst_webrtc_ice_add_stream(ice, 0), nullptr);  // queues the server's name resolution
  auto guard = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = guard;
  bool called = false;
  WebRtcBinIceAgent::closeAsync(ice, [guard = std::move(guard), &called] { called = true; });
  EXPECT_EQ(WebRtcBinIceAgent::callbacksHeld(), heldBefore + 2);
  gst_object_unref(ice);
  EXPECT_FALSE(called);
  EXPECT_TRUE(watched.expired()) << "the close's callback outlived its object";
  EXPECT_EQ(WebRtcBinIceAgent::callbacksHeld(), heldBefore);
}

TEST(MainThreadRelay, DropsTasksOnceShutEvenWhenAlreadyQueued) {
  farhand::testing::testApplication();
  QObject context;
  auto relay = MainThreadRelay::create(&context);
  int ran = 0;
  relay->post([&] { ++ran; });
  relay->post([&] { ++ran; });
  EXPECT_TRUE(farhand::testing::runUntil([&] { return ran == 2; }, std::chrono::seconds(5)));
  relay->post([&] { ++ran; });
  relay->shutdown();
  relay->post([&] { ++ran; });
  farhand::testing::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace farhand::platform
