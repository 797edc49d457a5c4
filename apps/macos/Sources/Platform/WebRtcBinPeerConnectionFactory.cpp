#include "Platform/WebRtcBinPeerConnectionFactory.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/WebRtcBinPeerConnection.h"

namespace farhand::platform {
namespace {

// The H.264 elements each role's pipeline is built from (WebRtcBinPeerConnection's two track
// set-ups) and the Debian package of each. Only these: no other H.264 encoder or decoder stands in
// when one is missing. The sender's settings are x264enc's own (zero-latency tuning, a bitrate
// given frame by frame, see EncoderFrameBitrate), which openh264enc and the VA-API encoders do not
// take, and the latency benchmarks measure this pipeline; a computer without them is told what to
// install instead of getting a stream no one has measured.
struct H264Element {
  PeerMediaRole role;
  const char *name;
  const char *package;
};
constexpr H264Element h264Elements[] = {
    {PeerMediaRole::sendScreen, "x264enc", "gstreamer1.0-plugins-ugly"},
    {PeerMediaRole::sendScreen, "rtph264pay", "gstreamer1.0-plugins-good"},
    {PeerMediaRole::receiveScreen, "rtph264depay", "gstreamer1.0-plugins-good"},
    {PeerMediaRole::receiveScreen, "h264parse", "gstreamer1.0-plugins-bad"},
    {PeerMediaRole::receiveScreen, "avdec_h264", "gstreamer1.0-libav"},
};

CodecCapability h264(const char *packetizationMode) {
  return CodecCapability{
      "H264",
      "video/H264",
      90000,
      {{"level-asymmetry-allowed", "1"}, {"packetization-mode", packetizationMode}, {"profile-level-id", "42e01f"}}};
}

// Off the connect path, once per process and in two threads: the DTLS elements make the process's
// certificate (an RSA key: 0.1-1 s on a busy machine) when the first of them is built and every
// later DTLS transport reuses it; and the plugins a connection builds from are loaded (webrtcbin,
// the H.264 decoder's libav and SRTP alone take 0.1-0.4 s each in a fresh process). A connection
// made before this is done waits for the same work instead of repeating it.
//
// Process-wide by nature, like the work it does. The threads are joined when the Qt application
// object goes away, inside main: a process that quits early must not run its exit handlers (the
// TLS library's among them) under a thread still making the key.
struct Preparation {
  std::atomic<int> finished{0};
  std::thread certificate;
  std::thread plugins;

  static Preparation &start() {
    static Preparation preparation;
    static std::once_flag started;
    std::call_once(started, [] {
      const auto warm = [](std::vector<const char *> names) {
        for (const char *name : names) {
          if (GstElement *element = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(element));
        }
        preparation.finished.fetch_add(1);
      };
      preparation.certificate = std::thread(warm, std::vector<const char *>{"dtlsdec"});
      preparation.plugins = std::thread(
          warm, std::vector<const char *>{"webrtcbin", "avdec_h264", "x264enc", "srtpenc", "srtpdec", "h264parse",
                                          "rtph264pay", "rtph264depay", "videoconvert", "videoscale", "capssetter",
                                          "capsfilter", "appsrc", "appsink", "queue", "nicesrc", "nicesink",
                                          "sctpenc", "sctpdec", "rtpbin"});
      if (QCoreApplication::instance()) {
        qAddPostRoutine([] { preparation.join(); });
      } else {
        preparation.join();  // no application to wait for: finish now
      }
    });
    return preparation;
  }
  void join() {
    if (certificate.joinable()) certificate.join();
    if (plugins.joinable()) plugins.join();
  }
  ~Preparation() { join(); }
};

}  // namespace

WebRtcBinPeerConnectionFactory::WebRtcBinPeerConnectionFactory() {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  Preparation::start();
}

bool WebRtcBinPeerConnectionFactory::prepared() const { return Preparation::start().finished.load() == 2; }

WebRtcBinPeerConnectionFactory &WebRtcBinPeerConnectionFactory::shared() {
  static WebRtcBinPeerConnectionFactory factory;  // built once, never released
  return factory;
}

bool WebRtcBinPeerConnectionFactory::hasElement(const char *name) {
  GstElementFactory *factory = gst_element_factory_find(name);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

PortResult<std::unique_ptr<PeerConnection>> WebRtcBinPeerConnectionFactory::create(
    const PeerConnectionConfiguration &configuration, PeerConnectionObserver &observer) {
  MainThreadCheck::require();
  return WebRtcBinPeerConnection::create(configuration, observer);
}

std::vector<CodecCapability> WebRtcBinPeerConnectionFactory::receiverVideoCapabilities() const {
  std::vector<CodecCapability> codecs;
  if (videoCodecGap(PeerMediaRole::receiveScreen).empty()) {
    codecs.push_back(h264("1"));
    codecs.push_back(h264("0"));
  }
  if (hasElement("rtpvp8depay") && hasElement("vp8dec")) codecs.push_back({"VP8", "video/VP8", 90000, {}});
  if (hasElement("rtpvp9depay") && hasElement("vp9dec")) codecs.push_back({"VP9", "video/VP9", 90000, {}});
  return codecs;
}

std::vector<CodecCapability> WebRtcBinPeerConnectionFactory::senderVideoCapabilities() const {
  std::vector<CodecCapability> codecs;
  if (videoCodecGap(PeerMediaRole::sendScreen).empty()) {
    codecs.push_back(h264("1"));
    codecs.push_back(h264("0"));
  }
  return codecs;
}

VideoCodecGap WebRtcBinPeerConnectionFactory::videoCodecGap(PeerMediaRole role) const {
  std::vector<VideoCodecGap::Element> missing;
  for (const H264Element &element : h264Elements) {
    if (element.role == role && !hasElement(element.name)) missing.push_back({element.name, element.package});
  }
  return VideoCodecGap(role, std::move(missing));
}

std::vector<std::string> WebRtcBinPeerConnectionFactory::encoderNames() const {
  std::vector<std::string> names;
  if (hasElement("x264enc")) names.push_back("H264");
  if (hasElement("vp8enc")) names.push_back("VP8");
  if (hasElement("vp9enc")) names.push_back("VP9");
  return names;
}

}  // namespace farhand::platform
