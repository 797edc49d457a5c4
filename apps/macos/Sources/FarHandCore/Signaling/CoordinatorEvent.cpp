#include "FarHandCore/Signaling/CoordinatorEvent.h"

#include "FarHandCore/Signaling/ConnectFailureSentences.h"

namespace farhand {

namespace {

using namespace coordinator_event;
using nlohmann::json;

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace

json describe(const CaptureState &state) {
  switch (state.kind()) {
    case CaptureState::Kind::running:
      return {{"state", "running"}, {"width", state.width()}, {"height", state.height()}, {"fps", state.fps()}};
    case CaptureState::Kind::failed:
      return {{"state", "failed"}, {"failure", state.failure() ? state.failure()->errorDescription() : ""}};
    case CaptureState::Kind::idle:
      return {{"state", "idle"}};
    case CaptureState::Kind::starting:
      return {{"state", "starting"}};
  }
  return {};
}

json describe(const TolvaneCore::SessionPhase &phase) {
  using Kind = TolvaneCore::SessionPhase::Kind;
  switch (phase.kind()) {
    case Kind::Idle:
      return "idle";
    case Kind::Connecting:
      return "connecting";
    case Kind::AwaitingConsent:
      return "awaitingConsent";
    case Kind::Live:
      return "live";
    case Kind::Reconnecting:
      return "reconnecting";
    case Kind::Closed:
      return "closed(" + phase.reason() + ")";
  }
  return {};
}

json describe(const ConsentRequest &request) {
  json described = {{"promptID", request.promptID}, {"replacesPrevious", request.replacesPrevious}};
  if (request.controllerLabel) described["controllerLabel"] = *request.controllerLabel;
  if (request.controllerDeviceID) described["controllerDeviceID"] = *request.controllerDeviceID;
  if (request.controllerFingerprint) described["controllerFingerprint"] = *request.controllerFingerprint;
  return described;
}

std::string_view eventName(const CoordinatorEvent &event) {
  static constexpr std::string_view names[] = {"signalingState",
                                               "signalingDisconnected",
                                               "authenticated",
                                               "presence",
                                               "sessionGranted",
                                               "iceServers",
                                               "resumed",
                                               "silentReconnect",
                                               "phase",
                                               "ice",
                                               "dataChannel",
                                               "roundTrip",
                                               "connectFailed",
                                               "bye",
                                               "accessCodeRequired",
                                               "iceRestartStarted",
                                               "remoteDescription",
                                               "peerAuthFailed",
                                               "pake",
                                               "pakeCompleted",
                                               "pakeFailed",
                                               "consentRequested",
                                               "consentEnded",
                                               "captureState",
                                               "remoteVideo",
                                               "accessibility",
                                               "inputApplied",
                                               "clipboard",
                                               "gesture",
                                               "cursorShape",
                                               "awaitingPeerAcceptance"};
  static_assert(std::size(names) == std::variant_size_v<CoordinatorEvent>);
  return names[event.index()];
}

json describe(const CoordinatorEvent &event) {
  json fields =
      std::visit(Overloaded{
                     [](const SignalingStateChanged &e) -> json {
                       return {{"state", e.state.description()}};
                     },
                     [](const SignalingDisconnected &e) -> json {
                       return {{"reason", e.reason}};
                     },
                     [](const Authenticated &e) -> json {
                       json hello = {{"deviceId", e.hello.deviceId}, {"iceServers", e.hello.iceServers.size()}};
                       if (e.hello.activeSessionId) hello["activeSessionId"] = *e.hello.activeSessionId;
                       return {{"hello", hello}};
                     },
                     [](const Presence &e) -> json {
                       return {{"deviceID", e.deviceID}, {"online", e.online}};
                     },
                     [](const SessionGranted &e) -> json {
                       return {{"sessionID", e.sessionID}, {"role", TolvaneCore::rawValue(e.role)}};
                     },
                     [](const ICEServers &e) -> json {
                       return {{"sessionID", e.sessionID}, {"count", e.count}, {"turn", e.turn}};
                     },
                     [](const Resumed &e) -> json {
                       return {{"sessionID", e.sessionID}, {"peerAttached", e.peerAttached}};
                     },
                     [](const SilentReconnect &e) -> json {
                       return {{"reason", e.reason}};
                     },
                     [](const Phase &e) -> json {
                       return {{"phase", describe(e.phase)}};
                     },
                     [](const ICE &e) -> json {
                       return {{"state", TolvaneCore::rawValue(e.state)}};
                     },
                     [](const DataChannel &e) -> json {
                       return {{"label", e.label}, {"allOpen", e.allOpen}};
                     },
                     [](const RoundTrip &e) -> json {
                       return {{"seconds", e.seconds}};
                     },
                     [](const ConnectFailed &e) -> json {
                       return {{"code", e.failure.code()},
                               {"message", e.failure.errorDescription()},
                               {"sentence", ConnectFailureSentences::sentence(e.failure)}};
                     },
                     [](const Bye &e) -> json {
                       return {{"reason", e.reason}};
                     },
                     [](const AccessCodeRequired &e) -> json {
                       return {{"reason", e.reason}};
                     },
                     [](const ICERestartStarted &e) -> json {
                       return {{"relayOnly", e.relayOnly}};
                     },
                     [](const RemoteDescription &e) -> json {
                       return {{"type", e.type}, {"restart", e.restart}};
                     },
                     [](const PeerAuthFailed &e) -> json {
                       return {{"reason", e.reason}};
                     },
                     [](const Pake &e) -> json {
                       return {{"step", e.step}, {"outgoing", e.outgoing}};
                     },
                     [](const PakeCompleted &e) -> json {
                       return {{"peerPubkey", e.peerPubkey}};
                     },
                     [](const PakeFailed &e) -> json {
                       return {{"reason", e.reason}, {"authentication", e.authentication}};
                     },
                     [](const ConsentRequested &e) -> json {
                       return {{"request", describe(e.request)}};
                     },
                     [](const ConsentEnded &e) -> json {
                       return {{"outcome", TolvaneCore::rawValue(e.outcome)}, {"automatic", e.automatic}};
                     },
                     [](const CaptureStateChanged &e) -> json { return describe(e.state); },
                     [](const RemoteVideo &e) -> json {
                       return {{"present", e.present}};
                     },
                     [](const Accessibility &e) -> json {
                       return {{"granted", e.granted}};
                     },
                     [](const InputApplied &e) -> json {
                       return {{"type", e.type}, {"events", e.events}};
                     },
                     [](const Clipboard &e) -> json {
                       return {{"incoming", e.incoming}, {"bytes", e.bytes}};
                     },
                     [](const Gesture &e) -> json {
                       return {{"name", e.name}};
                     },
                     [](const CursorShapeChanged &e) -> json {
                       return {{"shape", wireName(e.shape)}, {"outgoing", e.outgoing}};
                     },
                     [](const AwaitingPeerAcceptance &) -> json { return json::object(); },
                 },
                 event);
  fields["event"] = eventName(event);
  return fields;
}

}  // namespace farhand
