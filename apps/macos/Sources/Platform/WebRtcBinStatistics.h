#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "FarHandCore/Transport/PeerConnectionTypes.h"
#include "Platform/FrameRateMeter.h"

typedef struct _GstStructure GstStructure;

namespace farhand::platform {

// Turns webrtcbin's statistics into the flattened camelCase entries of a WebRTC statistics report.
//
// webrtcbin 1.22 reports little: the candidate pair holds only its candidates' ids, the round trip
// is only in remote-inbound-rtp, and there are no frame counters, frame sizes, frame rates or codec
// implementations. The layer counts those itself and translate() fills them in, so the digests of
// the report (path in use, relay use, video counters) work as with a full WebRTC stack.
struct WebRtcBinStatistics {
  // Counted by the layer on its streaming threads.
  struct Counters {
    std::atomic<int64_t> framesEncoded{0};
    std::atomic<int64_t> framesDecoded{0};
    std::atomic<int> encodedWidth{0};
    std::atomic<int> encodedHeight{0};
    std::atomic<int> decodedWidth{0};
    std::atomic<int> decodedHeight{0};
    std::atomic<int64_t> transportBytesSent{0};  // everything through the ICE transport
    std::atomic<int64_t> transportBytesReceived{0};
  };
  // A snapshot of the counters, with the rates and the negotiated codec.
  struct Layer {
    int64_t framesEncoded = 0;
    int64_t framesDecoded = 0;
    int encodedWidth = 0;
    int encodedHeight = 0;
    int decodedWidth = 0;
    int decodedHeight = 0;
    double encodedFramesPerSecond = 0;
    double decodedFramesPerSecond = 0;
    int64_t transportBytesSent = 0;  // 0 = not counted: the RTP totals stand in
    int64_t transportBytesReceived = 0;
    std::string receivedCodecMimeType;  // "video/H264" from the receiving pad's caps
    std::string sentCodecMimeType = "video/H264";
    std::string encoderImplementation = "x264enc";
    std::string decoderImplementation = "avdec_h264";
  };

  // webrtcbin's reply, one entry per statistics object: type from its "type", keys in camelCase,
  // "id" from the object's name; numbers as numbers, flags as booleans, enumerations by nick.
  static std::vector<StatisticsEntry> flatten(const GstStructure *reply);
  // The entries completed as described above. Pure.
  static std::vector<StatisticsEntry> translate(std::vector<StatisticsEntry> entries, const Layer &layer);
  // "packets-received" -> "packetsReceived".
  static std::string camelCase(const std::string &key);
};

}  // namespace farhand::platform
