// PeerSessionFactory over a connection factory: the process's WebRTC factory (made by the
// program's assembly), a fake one in tests. The options carry the tests' loopback pin down to the connection.
#pragma once

#include "FarHandCore/Signaling/PeerSessionFactory.h"
#include "FarHandCore/Transport/PeerConnectionFactory.h"

namespace farhand {

class ConnectionPeerSessionFactory final : public PeerSessionFactory {
 public:
  // `connections` must outlive this object and every session it makes.
  explicit ConnectionPeerSessionFactory(platform::PeerConnectionFactory &connections, PeerSessionOptions options = {})
      : connections_(connections), options_(options) {}

  std::unique_ptr<PeerSession> makePeerSession(std::vector<ICEServerSpec> iceServers, bool isOfferer,
                                               PeerMediaRole mediaRole, bool forceTURNRelay) override {
    return std::make_unique<PeerSession>(std::move(iceServers), isOfferer, mediaRole, forceTURNRelay, connections_,
                                         options_);
  }

  VideoCodecGap videoCodecGap(PeerMediaRole mediaRole) const override { return connections_.videoCodecGap(mediaRole); }

  const PeerSessionOptions &options() const { return options_; }

 private:
  platform::PeerConnectionFactory &connections_;
  PeerSessionOptions options_;
};

}  // namespace farhand
