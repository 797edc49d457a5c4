#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FarHandCore/Transport/PeerConnection.h"
#include "FarHandCore/Transport/PeerConnectionObserver.h"
#include "FarHandCore/Transport/PeerMediaRole.h"
#include "FarHandCore/Transport/VideoCodecGap.h"

namespace farhand::platform {

// Builds peer connections and tells what codecs the installation can handle. Main thread only.
class PeerConnectionFactory {
 public:
  virtual ~PeerConnectionFactory() = default;
  // A new connection reporting to `observer` (which must outlive it), or null when the library
  // cannot build one.
  virtual PortResult<std::unique_ptr<PeerConnection>> create(const PeerConnectionConfiguration &configuration,
                                                             PeerConnectionObserver &observer) = 0;
  virtual std::vector<CodecCapability> receiverVideoCapabilities() const = 0;
  virtual std::vector<CodecCapability> senderVideoCapabilities() const = 0;
  // Names of the video encoders installed, in preference order.
  virtual std::vector<std::string> encoderNames() const = 0;
  // What the installation lacks to carry the H.264 video of `role` (nothing for `none`). A
  // connection built while something is missing cannot set up that role's video.
  virtual VideoCodecGap videoCodecGap(PeerMediaRole role) const = 0;
};

}  // namespace farhand::platform
