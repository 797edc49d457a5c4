#include "Platform/WebRtcBinPeerConnectionFactory.h"

#include <gst/gst.h>

#include <thread>

#include "Platform/WebRtcBinPeerConnection.h"

namespace farhand::platform {
namespace {

CodecCapability h264(const char *packetizationMode) {
  return CodecCapability{
      "H264",
      "video/H264",
      90000,
      {{"level-asymmetry-allowed", "1"}, {"packetization-mode", packetizationMode}, {"profile-level-id", "42e01f"}}};
}

}  // namespace

WebRtcBinPeerConnectionFactory::WebRtcBinPeerConnectionFactory() {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  // Off the connect path, once per process: the DTLS elements make the process's certificate
  // (an RSA key, 0.1-0.4 s) when the first of them is built and every later DTLS transport reuses
  // it; loading webrtcbin's plugins costs another 50-70 ms. A connection made before this is done
  // waits for the same key instead of making its own.
  std::thread([] {
    for (const char *name : {"dtlsdec", "webrtcbin", "nicesrc", "nicesink", "sctpenc", "rtpbin"}) {
      if (GstElement *element = gst_element_factory_make(name, nullptr)) gst_object_unref(gst_object_ref_sink(element));
    }
  }).detach();
}

bool WebRtcBinPeerConnectionFactory::hasElement(const char *name) {
  GstElementFactory *factory = gst_element_factory_find(name);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

std::unique_ptr<PeerConnection> WebRtcBinPeerConnectionFactory::create(const PeerConnectionConfiguration &configuration,
                                                                       PeerConnectionObserver &observer) {
  return WebRtcBinPeerConnection::create(configuration, observer);
}

std::vector<CodecCapability> WebRtcBinPeerConnectionFactory::receiverVideoCapabilities() const {
  std::vector<CodecCapability> codecs;
  if (hasElement("rtph264depay") && hasElement("avdec_h264") && hasElement("h264parse")) {
    codecs.push_back(h264("1"));
    codecs.push_back(h264("0"));
  }
  if (hasElement("rtpvp8depay") && hasElement("vp8dec")) codecs.push_back({"VP8", "video/VP8", 90000, {}});
  if (hasElement("rtpvp9depay") && hasElement("vp9dec")) codecs.push_back({"VP9", "video/VP9", 90000, {}});
  return codecs;
}

std::vector<CodecCapability> WebRtcBinPeerConnectionFactory::senderVideoCapabilities() const {
  std::vector<CodecCapability> codecs;
  if (hasElement("rtph264pay") && hasElement("x264enc")) {
    codecs.push_back(h264("1"));
    codecs.push_back(h264("0"));
  }
  return codecs;
}

std::vector<std::string> WebRtcBinPeerConnectionFactory::encoderNames() const {
  std::vector<std::string> names;
  if (hasElement("x264enc")) names.push_back("H264");
  if (hasElement("vp8enc")) names.push_back("VP8");
  if (hasElement("vp9enc")) names.push_back("VP9");
  return names;
}

}  // namespace farhand::platform
