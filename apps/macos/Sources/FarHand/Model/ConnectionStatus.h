// The connection status the host screen's hero and the menu-bar panel show in their status pill:
// this computer's reachability, or the session when one is active. Pure value.
#pragma once

#include <QString>
#include <array>

#include "TolvaneDesign/Tokens/TolvaneTone.h"

namespace farhand {

enum class ConnectionStatus { online, offline, connecting, reconnecting, sessionActive };

inline constexpr std::array<ConnectionStatus, 5> allConnectionStatuses{
    ConnectionStatus::online, ConnectionStatus::offline, ConnectionStatus::connecting, ConnectionStatus::reconnecting,
    ConnectionStatus::sessionActive};

// "Online", "Offline", "Connecting…", "Reconnecting…", "Session active".
QString label(ConnectionStatus status);
// positive, neutral, attention, attention, accent.
TolvaneDesign::TolvaneTone tone(ConnectionStatus status);

}  // namespace farhand
