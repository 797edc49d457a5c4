// What media a peer connection sets up when it starts.
#pragma once

#include <string_view>

namespace farhand {

enum class PeerMediaRole {
  sendScreen,     // the host: an outgoing screen track in the stream "fh-media"
  receiveScreen,  // the controller: one receive-only video transceiver in "fh-media"
  none,           // data channels only
};

// The case's name ("sendScreen", "receiveScreen", "none"), as diagnostic lines write it.
constexpr std::string_view caseName(PeerMediaRole role) {
  switch (role) {
    case PeerMediaRole::sendScreen:
      return "sendScreen";
    case PeerMediaRole::receiveScreen:
      return "receiveScreen";
    case PeerMediaRole::none:
      return "none";
  }
  return "none";
}

}  // namespace farhand
