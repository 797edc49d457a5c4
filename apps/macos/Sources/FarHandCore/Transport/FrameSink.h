// The outgoing video of one peer connection, for a frame source that makes its frames on a thread
// of its own: a frame submitted here goes into the encoder from that thread, without waiting for
// the main thread.
//
// Any thread; submit() holds the caller only for the hand-over into the encoder's source. It takes
// a frame (pushed, or held or dropped by the connection's own rules, as the main thread's
// PeerConnection::submitFrame would) or refuses it once the connection is closed or sends no video,
// when the caller hands the frame on the main thread's way instead.
#pragma once

#include <cstdint>
#include <memory>

#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand::platform {

class FrameSink {
 public:
  enum class [[nodiscard]] Submission {
    taken,
    refused
  };

  virtual ~FrameSink() = default;
  virtual Submission submit(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) = 0;
};

}  // namespace farhand::platform
