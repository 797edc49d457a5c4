// What the controller screen shows, as plain values read from the application state, and what its
// controls ask for. The owner builds a fresh value whenever the application state changes and hands
// it to ControllerView::setState; the actions run on the main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "FarHandCore/Presence/PresenceState.h"

namespace FarHand {

struct ControllerScreenState {
  bool hasCoordinator = true;
  // The coordinator's phase is reconnecting.
  bool reconnecting = false;
  // While reconnecting: the other computer was seen gone and is not back (AppModel::peerAwayWhileReconnecting).
  bool peerAway = false;
  bool isConnecting = false;
  // The session state is connected or reconnecting, and its summary ("Connecting…", "Connected", …).
  bool sessionActive = false;
  QString sessionSummary;
  bool awaitingPeerAcceptance = false;
  bool signalingReady = false;
  std::optional<QString> connectError;
  // How the last session ended, when that is no failure (the other computer ended it).
  std::optional<QString> sessionEndNote;
  // The sentence of a changed host key, while one awaits the user's decision.
  std::optional<QString> hostKeyMismatch;
  std::optional<std::int64_t> lastRoundTripMs;
  bool diagnostics = false;
  QStringList ownDetailLines;
  // The saved computer.
  bool hasSavedPeer = false;
  QString savedPeerDeviceID;
  QString savedPeerLabel;
  bool rememberPeerCode = false;
  farhand::PresenceState savedPeerPresence = farhand::PresenceState::unknown;
  QString savedPeerPresenceExplanation;

  bool operator==(const ControllerScreenState &) const = default;
};

struct ControllerActions {
  // The four texts exactly as typed.
  std::function<void(const QString &deviceID, const QString &accessCode, bool remember, const QString &label)> connect;
  std::function<void()> endSession;
  // The code remembered for a host, or an empty text.
  std::function<QString(const QString &deviceID)> rememberedPeerCode;
  std::function<void(const QString &deviceID)> forgetPeerCode;
  // Forgets the saved computer and stops watching its presence.
  std::function<void()> forgetPeer;
  std::function<void()> dismissHostKeyMismatch;
  std::function<void()> trustNewComputer;
};

}  // namespace FarHand
