/*
 * Sorts a relayed signal by session, then consent, then whether a peer can take it.
 */
#include "FarHandCore/Signaling/RemoteSignalDisposition.h"

#include "TolvaneCore/SessionStateMachine.h"

namespace farhand {

RemoteSignalDisposition remoteSignalDisposition(std::string_view signalSessionID,
                                                const TolvaneCore::SessionStateMachine &machine, bool hasPeer) {
  const auto &current = machine.sessionID();
  if (!current || *current != signalSessionID) return RemoteSignalDisposition::drop;
  // Tested before the peer, so a pending consent holds signals even if a connection already
  // exists.
  if (machine.phase().kind() == TolvaneCore::SessionPhase::Kind::AwaitingConsent) return RemoteSignalDisposition::hold;
  // The machine's flag alone is not enough: without a held connection there is nothing to apply
  // to.
  if (machine.peerStarted() && hasPeer) return RemoteSignalDisposition::apply;
  return RemoteSignalDisposition::hold;
}

std::string_view rawValue(RemoteSignalDisposition disposition) {
  switch (disposition) {
    case RemoteSignalDisposition::drop:
      return "drop";
    case RemoteSignalDisposition::hold:
      return "hold";
    case RemoteSignalDisposition::apply:
      return "apply";
  }
  return "drop";
}

}  // namespace farhand
