#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Transport/PeerConnectionTypes.h"

namespace farhand::platform {

// Turns the service's ICE server list into webrtcbin's server URIs. Pure functions.
//
// webrtcbin takes one STUN server ("stun://host:port") and any number of TURN servers with the
// credentials inside the URI ("turn://user:pass@host:port?transport=udp"), percent-encoded. The
// resulting TURN URIs carry secrets: they are never logged.
struct WebRtcBinIceServers {
  // The first "stun:" URL of the list, or none.
  static std::optional<std::string> stunServer(const std::vector<IceServer> &servers);
  // Every "turn:"/"turns:" URL of a server that has both a username and a credential.
  static std::vector<std::string> turnServers(const std::vector<IceServer> &servers);
  // RFC 3986 percent-encoding of everything but the unreserved characters.
  static std::string percentEncode(const std::string &text);
};

}  // namespace farhand::platform
