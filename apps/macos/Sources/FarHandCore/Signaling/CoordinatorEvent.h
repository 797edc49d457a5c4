// Every step the session coordinator reports, delivered synchronously through its onEvent callback
// at the moment it happens (after the published property it reports has been assigned). The 32
// cases stand in this order; the type has no equality.
//
// The last case, `serviceError`, is an addition to the session's list of events: it reports every
// "error" push, also one whose sentence equals the last error (lastError is published only when
// its text changes, so a second identical "peer_offline" in one session would go unseen).
//
// No case carries an access code or a session token. `authenticated` carries the whole "hello_ok",
// whose ICE servers may hold TURN credentials: describe() leaves those out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "FarHandCore/Capture/CaptureState.h"
#include "FarHandCore/Capture/CursorShape.h"
#include "FarHandCore/Protocol/HelloOKPayload.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/ConsentRequest.h"
#include "FarHandCore/Signaling/SignalingFailure.h"
#include "FarHandCore/Signaling/SignalingState.h"
#include "TolvaneCore/ConsentOutcome.h"
#include "TolvaneCore/ICELinkState.h"
#include "TolvaneCore/SessionPhase.h"
#include "TolvaneCore/SessionRole.h"

namespace farhand {

namespace coordinator_event {

struct SignalingStateChanged {
  SignalingState state;
};
struct SignalingDisconnected {
  std::string reason;
  // The failure itself, when there was one (the reason is its user text).
  std::optional<SignalingFailure> failure;
};
struct Authenticated {
  HelloOKPayload hello;
};
struct Presence {
  std::string deviceID;
  bool online = false;
};
struct SessionGranted {
  std::string sessionID;
  TolvaneCore::SessionRole role;
};
struct ICEServers {
  std::string sessionID;
  int count = 0;
  bool turn = false;
};
struct Resumed {
  std::string sessionID;
  bool peerAttached = false;
};
struct SilentReconnect {
  std::string reason;
};
struct Phase {
  TolvaneCore::SessionPhase phase;
};
struct ICE {
  TolvaneCore::ICELinkState state;
};
struct DataChannel {
  std::string label;
  bool allOpen = false;
};
struct RoundTrip {
  double seconds = 0;
};
struct ConnectFailed {
  ConnectFailure failure;
};
struct Bye {
  std::string reason;
};
struct AccessCodeRequired {
  std::string reason;
};
struct ICERestartStarted {
  bool relayOnly = false;
};
struct RemoteDescription {
  std::string type;
  bool restart = false;
};
struct PeerAuthFailed {
  std::string reason;
};
struct Pake {
  int step = 0;
  bool outgoing = false;
};
struct PakeCompleted {
  std::string peerPubkey;
};
struct PakeFailed {
  std::string reason;
  bool authentication = false;
};
struct ConsentRequested {
  ConsentRequest request;
};
struct ConsentEnded {
  TolvaneCore::ConsentOutcome outcome;
  bool automatic = false;
};
struct CaptureStateChanged {
  CaptureState state;
};
struct RemoteVideo {
  bool present = false;
};
struct Accessibility {
  bool granted = false;
};
struct InputApplied {
  std::string type;
  int events = 0;
};
struct Clipboard {
  bool incoming = false;
  std::int64_t bytes = 0;
};
struct Gesture {
  std::string name;
};
struct CursorShapeChanged {
  CursorShape shape;
  bool outgoing = false;
};
struct AwaitingPeerAcceptance {};
// An "error" push from the service: its code ("internal" for one that does not decode) and the
// sentence lastError now holds.
struct ServiceError {
  std::string code;
  std::string description;
};

}  // namespace coordinator_event

using CoordinatorEvent =
    std::variant<coordinator_event::SignalingStateChanged, coordinator_event::SignalingDisconnected,
                 coordinator_event::Authenticated, coordinator_event::Presence, coordinator_event::SessionGranted,
                 coordinator_event::ICEServers, coordinator_event::Resumed, coordinator_event::SilentReconnect,
                 coordinator_event::Phase, coordinator_event::ICE, coordinator_event::DataChannel,
                 coordinator_event::RoundTrip, coordinator_event::ConnectFailed, coordinator_event::Bye,
                 coordinator_event::AccessCodeRequired, coordinator_event::ICERestartStarted,
                 coordinator_event::RemoteDescription, coordinator_event::PeerAuthFailed, coordinator_event::Pake,
                 coordinator_event::PakeCompleted, coordinator_event::PakeFailed, coordinator_event::ConsentRequested,
                 coordinator_event::ConsentEnded, coordinator_event::CaptureStateChanged,
                 coordinator_event::RemoteVideo, coordinator_event::Accessibility, coordinator_event::InputApplied,
                 coordinator_event::Clipboard, coordinator_event::Gesture, coordinator_event::CursorShapeChanged,
                 coordinator_event::AwaitingPeerAcceptance, coordinator_event::ServiceError>;

// The case's name: "signalingState", "signalingDisconnected", "authenticated", … "awaitingPeerAcceptance",
// "serviceError".
std::string_view eventName(const CoordinatorEvent &event);

// {"event": name, ...fields} for logs and the headless runner. The "hello_ok" of `authenticated`
// is reduced to its Device ID, active session and the number of ICE servers; `connectFailed`
// carries the code, the failure's description and the sentence the application shows.
nlohmann::json describe(const CoordinatorEvent &event);

// The JSON forms the events use for these values: "idle", "connecting", "closed(reason)", …;
// {"state": "running", "width": …}; the prompt's id, labels and flags.
nlohmann::json describe(const TolvaneCore::SessionPhase &phase);
nlohmann::json describe(const CaptureState &state);
nlohmann::json describe(const ConsentRequest &request);

}  // namespace farhand
