#pragma once

#include "FarHandCore/Transport/PeerConnectionFactory.h"

namespace farhand::platform {

// Builds WebRtcBinPeerConnections. The codec capabilities are synthesised from the installed
// GStreamer elements (webrtcbin itself has no capability list): sending H.264 needs x264enc and
// rtph264pay, receiving it rtph264depay, h264parse and avdec_h264 (videoCodecGap names those
// missing, with their packages); VP8 and VP9 are listed for receiving when their depayloader and
// decoder are installed. Construction starts preparing the first connection in the
// background (see prepared()).
class WebRtcBinPeerConnectionFactory final : public PeerConnectionFactory {
 public:
  WebRtcBinPeerConnectionFactory();

  // The process's one factory, built on first use and never released (the assembly's, and that of
  // the tools and benchmarks that measure this implementation).
  static WebRtcBinPeerConnectionFactory &shared();
  PortResult<std::unique_ptr<PeerConnection>> create(const PeerConnectionConfiguration &configuration,
                                                     PeerConnectionObserver &observer) override;
  std::vector<CodecCapability> receiverVideoCapabilities() const override;
  std::vector<CodecCapability> senderVideoCapabilities() const override;
  std::vector<std::string> encoderNames() const override;
  VideoCodecGap videoCodecGap(PeerMediaRole role) const override;

  // Whether a GStreamer element of that name is installed.
  static bool hasElement(const char *name);

  // Whether the work done ahead of the first connection (the DTLS certificate, the plugins) is
  // finished; a connection made earlier is only slower. Any thread.
  bool prepared() const;
};

}  // namespace farhand::platform
