/*
 * Weighs the evidence: known presence decides, and an offline answer counts only when presence is
 * unknown or absent.
 */
#include "FarHand/Model/PeerAwayFacts.h"

namespace farhand {

bool PeerAwayFacts::peerAway() const {
  if (!reconnecting) return false;
  if (peerPresence == PresenceState::online) return false;
  if (peerPresence == PresenceState::offline) return true;
  return offlineAnswerThisOutage;
}

}  // namespace farhand
