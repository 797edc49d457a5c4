// Everything the tray panel shows, read from the application model at one moment: a plain value,
// so the panel can be drawn from a fake state. Main thread (it is made there).
#pragma once

#include <QString>
#include <optional>

#include "FarHand/Model/ConnectionStatus.h"
#include "FarHandCore/Account/AccountState.h"
#include "FarHandCore/Settings/AppRole.h"
#include "FarHandCore/Signaling/ConsentRequest.h"

namespace farhand {

struct MenuBarSnapshot {
  AppRole role = AppRole::host;
  // The model's connectionStatus (the host's status).
  ConnectionStatus hostStatus = ConnectionStatus::offline;
  // Whether a coordinator exists, whether its phase is reconnecting, and whether its signalling is
  // authenticated.
  bool hasCoordinator = false;
  bool coordinatorReconnecting = false;
  bool signalingAuthenticated = false;
  // The model's sessionState.isActive and isConnecting.
  bool sessionActive = false;
  bool isConnecting = false;
  // This computer's Device ID in three groups; absent without an identity.
  std::optional<QString> formattedDeviceID;
  // The model's identityOpening, and whether its identityError is present.
  bool identityOpening = false;
  bool identityFailed = false;
  // The pending consent prompt (host only).
  std::optional<ConsentRequest> consentRequest;
  // The account's state; absent without an account linker.
  std::optional<AccountState> account;

  // The pill's status: the host's status for a host, controllerStatus() otherwise.
  ConnectionStatus status() const;
  // The first rule that holds: reconnecting coordinator; active session; connecting; no
  // coordinator (offline); authenticated signalling (online); else offline.
  ConnectionStatus controllerStatus() const;
};

}  // namespace farhand
