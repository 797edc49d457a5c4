// A track set-up that fails at any step, in a real webrtcbin pipeline: the call fails with its
// reason, the pipeline holds nothing of the half-built track (no element, no requested pad), and
// the same connection then builds the whole track. And a PeerSession over the real factory fails
// its start, on either side, when GStreamer lacks the side's H.264 element.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FarHandCore/Transport/PeerSession.h"
#include "Platform/WebRtcBinPeerConnection.h"
#include "Platform/WebRtcBinPeerConnectionFactory.h"
#include "QtTestLoop.h"

namespace farhand::platform {
namespace {

using namespace std::chrono_literals;

struct IgnoringObserver : PeerConnectionObserver {
  void onIceConnectionStateChanged(IceConnectionState) override {}
  void onIceCandidate(const IceCandidate &) override {}
  void onRemoteDataChannel(std::shared_ptr<DataChannel>) override {}
  void onDataChannelStateChanged(const std::string &, DataChannelState) override {}
  void onDataChannelMessage(const std::string &, const std::string &) override {}
  void onRemoteVideoTrack(std::shared_ptr<RemoteVideoTrack>) override {}
};

// Takes one element out of GStreamer's registry for the test's time, as on a machine whose
// plugin is not installed.
class HiddenElement {
 public:
  explicit HiddenElement(const char *name) : feature_(gst_registry_lookup_feature(gst_registry_get(), name)) {
    if (feature_) gst_registry_remove_feature(gst_registry_get(), feature_);
  }
  ~HiddenElement() {
    if (!feature_) return;
    gst_registry_add_feature(gst_registry_get(), feature_);
    gst_object_unref(feature_);
  }
  HiddenElement(const HiddenElement &) = delete;
  HiddenElement &operator=(const HiddenElement &) = delete;
  bool hidden() const { return feature_ != nullptr; }

 private:
  GstPluginFeature *feature_;
};

enum class Track { screen, receiveOnly };

const std::vector<std::string> screenChain = {"appsrc",     "capsfilter", "capsfilter", "capssetter",
                                              "rtph264pay", "videoscale", "webrtcbin",  "x264enc"};
const std::vector<std::string> receiveChain = {"appsink",      "avdec_h264",   "capsfilter", "h264parse",
                                               "rtph264depay", "videoconvert", "webrtcbin"};

class HalfBuiltTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    farhand::testing::testApplication();
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(farhand::testing::runUntil(
        [] {
          const auto census = WebRtcBinPeerConnection::census();
          return census.streamingStates == 0 && census.promises == 0;
        },
        10s))
        << "a closed connection's pipeline was not released";
  }

  IgnoringObserver observer;
};

TEST_F(HalfBuiltTrack, AStepThatFailsLeavesNothingOfTheTrackAndTheTrackCanBeBuiltAfter) {
  struct Case {
    Track track;
    const char *failingStep;    // refused through the test hook, or
    const char *hiddenElement;  // missing from GStreamer
    const char *reason;         // part of the error
  };
  const Case cases[] = {
      {Track::screen, "elements", nullptr, "the screen track could not be set up: the step \"elements\""},
      {Track::screen, nullptr, "x264enc", "the screen track could not be set up: GStreamer has no element x264enc"},
      {Track::screen, "link", nullptr, "the step \"link\""},
      {Track::screen, "pad", nullptr, "the step \"pad\""},
      {Track::screen, "start", nullptr, "the step \"start\""},
      {Track::receiveOnly, "elements", nullptr, "the receive-only video could not be set up: the step \"elements\""},
      {Track::receiveOnly, nullptr, "avdec_h264",
       "the receive-only video could not be set up: GStreamer has no element avdec_h264"},
      {Track::receiveOnly, "link", nullptr, "the step \"link\""},
      {Track::receiveOnly, "start", nullptr, "the step \"start\""},
      {Track::receiveOnly, "transceiver", nullptr, "the step \"transceiver\""},
  };
  for (const Case &c : cases) {
    const std::string step = c.failingStep ? c.failingStep : std::string("without ") + c.hiddenElement;
    SCOPED_TRACE((c.track == Track::screen ? "screen track, " : "receive-only video, ") + step);
    bool failing = true;
    PeerConnectionConfiguration configuration;
    configuration.mediaStepFailureForTests = [&](std::string_view asked) {
      return failing && c.failingStep && asked == c.failingStep;
    };
    auto connection = WebRtcBinPeerConnection::create(configuration, observer);
    ASSERT_TRUE(connection);
    const auto before = connection->pipelineContents();
    ASSERT_EQ(before, (WebRtcBinPeerConnection::PipelineContents{{"webrtcbin"}, 0}));
    const auto add = [&] {
      return c.track == Track::screen ? connection->addScreenTrack("fh-media")
                                      : connection->addReceiveOnlyVideo("fh-media");
    };
    {
      std::unique_ptr<HiddenElement> hidden;
      if (c.hiddenElement) {
        hidden = std::make_unique<HiddenElement>(c.hiddenElement);
        ASSERT_TRUE(hidden->hidden()) << c.hiddenElement << " is not installed here";
      }
      const auto failed = add();
      ASSERT_TRUE(failed);
      EXPECT_NE(failed->message.find(c.reason), std::string::npos) << failed->message;
    }
    EXPECT_EQ(connection->pipelineContents(), before);
    EXPECT_FALSE(connection->hasVideoTransceiver());
    EXPECT_TRUE(connection->setVideoCodecPreferences({}));

    failing = false;
    EXPECT_EQ(add(), std::nullopt);
    EXPECT_TRUE(connection->hasVideoTransceiver());
    EXPECT_EQ(connection->pipelineContents(),
              (WebRtcBinPeerConnection::PipelineContents{c.track == Track::screen ? screenChain : receiveChain,
                                                         c.track == Track::screen ? 1 : 0}));
    EXPECT_TRUE(add()) << "a second video track is refused";
    connection->close();
  }
}

TEST_F(HalfBuiltTrack, ASessionWithoutItsSidesH264ElementFailsToStartAndSaysWhatIsMissing) {
  struct Case {
    PeerMediaRole role;
    const char *missing;
  };
  // The factory loads GStreamer's plugins on a thread of its own first; the registry is changed
  // only once it is done.
  auto &factory = WebRtcBinPeerConnectionFactory::shared();
  ASSERT_TRUE(farhand::testing::runUntil([&] { return factory.prepared(); }, 30s));
  for (const Case &c : {Case{PeerMediaRole::sendScreen, "x264enc"}, Case{PeerMediaRole::receiveScreen, "avdec_h264"}}) {
    SCOPED_TRACE(c.missing);
    HiddenElement hidden(c.missing);
    ASSERT_TRUE(hidden.hidden()) << c.missing << " is not installed here";
    PeerSession session({}, c.role == PeerMediaRole::receiveScreen, c.role, false, factory, PeerSessionOptions{true});
    const auto failed = session.start();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), PeerSessionError::Kind::mediaSetup);
    EXPECT_NE(failed->text().find(std::string("GStreamer has no element ") + c.missing), std::string::npos)
        << failed->text();
    EXPECT_FALSE(session.isStarted());
  }
}

}  // namespace
}  // namespace farhand::platform
