// What to do with a session description or ICE candidate relayed by the peer: forget it, keep it
// for later, or apply it to the peer connection now.
//
// Signals of another session (or of none) are dropped; signals of the current session wait while
// the host's user is being asked and until the peer connection exists. Pure; main thread (it reads
// the state machine's mirror).
#pragma once

#include <string_view>

namespace TolvaneCore {
class SessionStateMachine;
}

namespace farhand {

enum class RemoteSignalDisposition { drop, hold, apply };

// The rule for a signal naming `signalSessionID`, given the state machine and whether the
// coordinator holds a peer connection.
RemoteSignalDisposition remoteSignalDisposition(std::string_view signalSessionID,
                                                const TolvaneCore::SessionStateMachine &machine, bool hasPeer);

std::string_view rawValue(RemoteSignalDisposition disposition);

}  // namespace farhand
