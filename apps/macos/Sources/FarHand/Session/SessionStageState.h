// What the remote-session stage shows besides the picture, as plain values read from the
// application state (the stage never sees the state object itself), and what its controls ask for.
//
// The owner builds a fresh SessionStageState whenever the application state changes and hands it
// to RemoteSessionView::setState; the actions run on the main thread and only ask: the owner applies
// the change and then sets the new state.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Settings/QualityMode.h"

namespace FarHand {

struct SessionStageState {
  // The coordinator exists (the remote screen is shown only then).
  bool hasCoordinator = true;
  // The coordinator's phase is reconnecting.
  bool reconnecting = false;
  // While reconnecting: the other computer was seen gone and is not back (AppModel::peerAwayWhileReconnecting).
  bool peerAway = false;
  // The keyboard is being captured for the other computer now.
  bool keyboardCaptureActive = false;
  // Why capture cannot run, when it cannot.
  std::optional<QString> keyboardCaptureProblem;
  // The user's preference to keep the toolbar hidden.
  bool toolbarHidden = false;
  // The log switch: diagnostics (pointer position, round trip, sizes) show only when on.
  bool diagnostics = false;
  // The host's display as it announced it.
  std::optional<farhand::DisplayInfoPayload> remoteDisplay;
  QString otherComputerLabel;
  std::optional<std::int64_t> lastRoundTripMs;
  farhand::QualityMode qualityMode = farhand::QualityMode::balanced;

  bool operator==(const SessionStageState &) const = default;
};

struct SessionStageActions {
  std::function<void(bool hidden)> setToolbarHidden;
  // Flips the wish to capture the keyboard and applies it.
  std::function<void()> toggleKeyboardCapture;
  std::function<void()> endSession;
  std::function<void(farhand::QualityMode)> setQualityMode;
  std::function<void(farhand::GestureName)> sendGesture;
};

}  // namespace FarHand
