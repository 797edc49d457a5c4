#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/ice.h>
#include <gst/webrtc/icestream.h>
#include <gtest/gtest.h>
#include <nice/agent.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FarHandCore/Threading/MainThreadRelay.h"
#include "Platform/EncoderFrameBitrate.h"
#include "Platform/IceOutageReport.h"
#include "Platform/FrameRateMeter.h"
#include "Platform/WebRtcBinIceAgent.h"
#include "Platform/WebRtcBinIceServers.h"
#include "Platform/WebRtcBinPeerConnection.h"
#include "Platform/WebRtcBinStatistics.h"
#include "Platform/WebRtcBinTeardown.h"
#include "QtTestLoop.h"
#include "TurnServer.h"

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
// What a connection says for the library's states, in the order the library reports them: a
// failure after the path was up is an outage ("disconnected"); a connection whose checks never
// found a path fails.
TEST(IceOutageReport, ALostPathOnceUpIsAnOutageAndAPathNeverFoundFails) {
  using S = IceConnectionState;
  struct Case {
    const char *name;
    std::vector<S> library;
    std::vector<S> reported;
  };
  const Case cases[] = {
      {"consent lost after connecting", {S::checking, S::connected, S::failed}, {S::checking, S::connected, S::disconnected}},
      {"consent lost after completing",
       {S::checking, S::connected, S::completed, S::failed},
       {S::checking, S::connected, S::completed, S::disconnected}},
      {"checks that find no path", {S::checking, S::failed}, {S::checking, S::failed}},
      {"a disconnection the library reports itself", {S::connected, S::disconnected, S::connected},
       {S::connected, S::disconnected, S::connected}},
      {"closed", {S::connected, S::closed}, {S::connected, S::closed}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IceOutageReport report;
    std::vector<S> reported;
    for (const S state : c.library)
      reported.push_back(report.next(state));
    EXPECT_EQ(reported, c.reported);
  }
}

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

// A teardown the main thread waits for (as at the end of the process, when no loop turns any more)
// ends on the agent's own report that its relay allocation is given back, not at the wait's limit:
// that report comes on the agent's thread, never through the blocked main loop. The relay is a
// real coturn on loopback, and it deletes the allocation at once.
TEST(WebRtcBinTeardown, FinishAllEndsOnTheAgentsCloseWhichGivesTheAllocationBack) {
  using namespace std::chrono_literals;
  farhand::testing::testApplication();
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  farhand::testing::TurnServer turn;
  ASSERT_TRUE(turn.running()) << "coturn's turnserver did not start (package coturn)";
  ASSERT_TRUE(farhand::testing::runUntil([] { return WebRtcBinTeardown::pending() == 0; }, 10s))
      << "teardowns of earlier tests are still waiting";

  struct Candidates {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> all() {
      std::lock_guard lock(mutex);
      return lines;
    }
    bool relayed() {
      std::lock_guard lock(mutex);
      for (const auto &line : lines)
        if (line.find(" typ relay") != std::string::npos) return true;
      return false;
    }
  } candidates;
  struct Gathering {
    GstWebRTCICE *ice = nullptr;
    GstWebRTCICEStream *stream = nullptr;
    std::atomic<int> started{0};  // 1 begun, -1 refused
  } gathering;
  GstWebRTCICE *ice = WebRtcBinIceAgent::create("closing-ice");
  ASSERT_NE(ice, nullptr);
  // Until the teardown takes it over, the object goes with the test, also one that stops early.
  std::unique_ptr<GstWebRTCICE, void (*)(GstWebRTCICE *)> owned(ice, [](GstWebRTCICE *object) {
    WebRtcBinIceAgent::shutdown(object);
    gst_object_unref(object);
  });
  const farhand::ICEServerSpec relay = turn.spec();
  const auto uris = WebRtcBinIceServers::turnServers({IceServer{relay.urls, relay.username, relay.credential}});
  ASSERT_EQ(uris.size(), 1u);
  ASSERT_TRUE(gst_webrtc_ice_add_turn_server(ice, uris.front().c_str()));
  gboolean added = FALSE;
  g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
  ASSERT_TRUE(added);
  gst_webrtc_ice_set_on_ice_candidate(
      ice,
      [](GstWebRTCICE *, guint, const gchar *line, gpointer data) {
        auto *found = static_cast<Candidates *>(data);
        std::lock_guard lock(found->mutex);
        if (line) found->lines.emplace_back(line);
      },
      &candidates, nullptr);
  GstWebRTCICEStream *stream = gst_webrtc_ice_add_stream(ice, 0);
  ASSERT_NE(stream, nullptr);
  // Gathering begins on the agent's thread, after the relay the new stream was given there; what
  // arrives is read there too (a pipeline's source element would read it), relay answers included.
  GMainContext *agentContext = nullptr;  // the agent's, no reference of its own
  g_object_get(WebRtcBinIceAgent::niceAgent(ice), "main-context", &agentContext, nullptr);
  ASSERT_NE(agentContext, nullptr);
  gathering.ice = ice;
  gathering.stream = stream;
  g_main_context_invoke(
      agentContext,
      [](gpointer data) -> gboolean {
        auto *work = static_cast<Gathering *>(data);
        NiceAgent *agent = WebRtcBinIceAgent::niceAgent(work->ice);
        nice_agent_attach_recv(
            agent, work->stream->stream_id, NICE_COMPONENT_TYPE_RTP, g_main_context_get_thread_default(),
            [](NiceAgent *, guint, guint, guint, gchar *, gpointer) {}, nullptr);
        work->started = gst_webrtc_ice_gather_candidates(work->ice, work->stream) ? 1 : -1;
        return G_SOURCE_REMOVE;
      },
      &gathering);
  ASSERT_TRUE(farhand::testing::runUntil([&] { return gathering.started != 0; }, 10s));
  ASSERT_EQ(gathering.started, 1);
  ASSERT_TRUE(farhand::testing::runUntil([&] { return candidates.relayed(); }, 20s))
      << "no relayed candidate among " << ::testing::PrintToString(candidates.all()) << "\n"
      << turn.log();
  const std::string allocated = turn.log();
  ASSERT_NE(allocated.find(": new,"), std::string::npos) << allocated;
  ASSERT_EQ(allocated.find("lifetime=0"), std::string::npos) << allocated;

  // No turn of the main loop between the two calls: only the agent's thread can end the wait.
  WebRtcBinTeardown::begin(nullptr, owned.release());
  const WebRtcBinTeardown::Finished finished = WebRtcBinTeardown::finishAll();
  EXPECT_EQ(finished.afterClose, 1);
  EXPECT_EQ(finished.atLimit, 0);
  EXPECT_EQ(WebRtcBinTeardown::pending(), 0);
  // The agent said done only once the relay had answered the refresh with lifetime 0.
  EXPECT_TRUE(farhand::testing::runUntil(
      [&] {
        const std::string log = turn.log();
        return log.find("lifetime=0") != std::string::npos && log.find(": delete:") != std::string::npos;
      },
      10s))
      << turn.log();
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
