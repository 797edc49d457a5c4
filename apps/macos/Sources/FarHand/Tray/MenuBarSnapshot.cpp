/*
 * Reduces the snapshot's flags to the one status the pill shows; several flags can be set at once,
 * so the order of the tests decides.
 */
#include "FarHand/Tray/MenuBarSnapshot.h"

namespace farhand {

ConnectionStatus MenuBarSnapshot::status() const {
  return role == AppRole::host ? hostStatus : controllerStatus();
}

ConnectionStatus MenuBarSnapshot::controllerStatus() const {
  // Outranks an active session: with both set, the pill reads reconnecting.
  if (hasCoordinator && coordinatorReconnecting) return ConnectionStatus::reconnecting;
  if (sessionActive) return ConnectionStatus::sessionActive;
  if (isConnecting) return ConnectionStatus::connecting;
  if (!hasCoordinator) return ConnectionStatus::offline;
  return signalingAuthenticated ? ConnectionStatus::online : ConnectionStatus::offline;
}

}  // namespace farhand
