// Makes the peer connection of one session for the coordinator, so tests can put a scripted
// connection under a real PeerSession. The session is returned not yet started.
#pragma once

#include <memory>
#include <vector>

#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "FarHandCore/Transport/PeerMediaRole.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/VideoCodecGap.h"

namespace farhand {

class PeerSessionFactory {
 public:
  virtual ~PeerSessionFactory() = default;
  virtual std::unique_ptr<PeerSession> makePeerSession(std::vector<ICEServerSpec> iceServers, bool isOfferer,
                                                       PeerMediaRole mediaRole, bool forceTURNRelay) = 0;
  // What the installation lacks to carry the video of `mediaRole` (see PeerConnectionFactory).
  virtual VideoCodecGap videoCodecGap(PeerMediaRole mediaRole) const = 0;
};

}  // namespace farhand
