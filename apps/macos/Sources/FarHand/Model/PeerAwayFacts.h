// What a reconnecting session knows of the other computer's link to the service, and whether its
// screens therefore say "The other computer is not connected to Tamberlowen right now." instead of
// that the session recovers by itself.
//
// AppModel gathers the facts during each outage (from the phase entering reconnecting until it
// leaves it): whether the service answered "peer_offline" to something this computer sent, and the
// session's peer's presence when that peer is the one watched. The words show whenever, during this
// outage, the other computer was seen gone, in every outage of a session alike, and give way to the
// recovering texts once its presence is online again: it is back with the service and the restart
// runs. A "peer_offline" answer then (to a retry sent between its "hello" and its resume, which the
// service answers so) does not bring them back. Pure value; any thread.
#pragma once

#include <optional>

#include "FarHandCore/Presence/PresenceState.h"

namespace farhand {

struct PeerAwayFacts {
  bool reconnecting = false;
  // During this outage the service answered "peer_offline".
  bool offlineAnswerThisOutage = false;
  // The session's peer's presence; none when the session's peer is not the computer watched.
  std::optional<PresenceState> peerPresence;

  // Reconnecting, and the peer's presence offline, or (presence not known online) a "peer_offline"
  // answer during this outage.
  [[nodiscard]] bool peerAway() const;
};

}  // namespace farhand
