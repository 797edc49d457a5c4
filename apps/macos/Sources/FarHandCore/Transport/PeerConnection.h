#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/PortResult.h"
#include "FarHandCore/Transport/DataChannel.h"
#include "FarHandCore/Transport/FrameSink.h"
#include "FarHandCore/Transport/PeerConnectionTypes.h"

namespace farhand {
class PixelBuffer;
}

namespace farhand::platform {

// One WebRTC peer connection: media, data channels, descriptions, candidates and statistics.
//
// Main thread only. Asynchronous requests complete exactly once, on the main thread and never
// inside the call that started them; a request still pending when the connection is closed
// completes with an error. Nothing here blocks on the library. Events go to the observer given at
// creation (see PeerConnectionObserver). A connection is used for one negotiation history; an ICE
// restart is carried out by the owner with a fresh connection.
class PeerConnection {
 public:
  using DescriptionCompletion = std::function<void(DescriptionResult)>;
  using OperationCompletion = std::function<void(OperationResult)>;
  using StatisticsCompletion = std::function<void(std::vector<StatisticsEntry>)>;

  virtual ~PeerConnection() = default;

  // Media, set up before any description is made. The host adds its outgoing screen track, the
  // controller a receive-only video transceiver; both in the media stream `streamId`. Each fails,
  // with what went wrong (a missing element, a link or pad the library refused), when the track
  // cannot be built; a track that fails half-way leaves nothing of itself in the connection, which
  // then has no video and may be asked again. Both fail once a video track is set up, or after
  // close().
  virtual OperationResult addScreenTrack(const std::string &streamId) = 0;
  virtual OperationResult addReceiveOnlyVideo(const std::string &streamId) = 0;
  virtual bool hasVideoTransceiver() const = 0;
  // Orders the codecs the first video transceiver negotiates. Fails without a video transceiver.
  virtual OperationResult setVideoCodecPreferences(const std::vector<CodecCapability> &codecs) = 0;

  // Opens a data channel (offerer, before the first offer). `maxRetransmits` absent = reliable.
  // Null when the library refuses it.
  virtual PortResult<std::shared_ptr<DataChannel>> createDataChannel(const std::string &label, bool ordered,
                                                                     std::optional<int> maxRetransmits) = 0;

  virtual void createOffer(bool iceRestart, DescriptionCompletion completion) = 0;
  virtual void createAnswer(DescriptionCompletion completion) = 0;
  virtual void setLocalDescription(const SessionDescription &description, OperationCompletion completion) = 0;
  virtual void setRemoteDescription(const SessionDescription &description, OperationCompletion completion) = 0;
  // The SDP text of the installed remote description, if any.
  virtual std::optional<std::string> remoteDescriptionSdp() const = 0;
  virtual void addIceCandidate(const IceCandidate &candidate, OperationCompletion completion) = 0;

  // Applies a configuration to the live connection as far as the library allows: the transport
  // policy and new TURN servers take effect for gathering from now on. Fails when refused (the
  // connection keeps what it had).
  virtual OperationResult setConfiguration(const PeerConnectionConfiguration &configuration) = 0;

  // Host: one captured frame for the outgoing track. Frames are held (only the latest kept) until
  // the connection is up; then a key frame is forced and the latest frame pushed again.
  virtual void submitFrame(std::shared_ptr<const PixelBuffer> frame, int64_t timeNs) = 0;
  // Host: the same outgoing video for a source that makes its frames on a thread of its own (see
  // FrameSink), or null where frames are taken only on the main thread. The sink refuses frames
  // once the connection is closed.
  virtual std::shared_ptr<FrameSink> frameSink() { return nullptr; }
  // Host: the size frames are encoded at (0 x 0 = as captured) and the highest frame rate sent;
  // frames above the rate are dropped, never duplicated.
  virtual void adaptOutputFormat(int width, int height, int fps) = 0;
  virtual void setVideoEncoding(const VideoEncoding &encoding) = 0;
  virtual std::optional<VideoEncoding> videoEncoding() const = 0;

  virtual void getStatistics(StatisticsCompletion completion) = 0;

  // Ends the connection and its channels; idempotent. Pending requests complete with an error.
  virtual void close() = 0;
};

}  // namespace farhand::platform
