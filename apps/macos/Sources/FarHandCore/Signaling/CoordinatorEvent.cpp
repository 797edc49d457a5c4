/*
 * Turns coordinator events into JSON objects, with helpers that describe capture states, phases
 * and consent requests. describe() of an event lets std::visit pick the EventFields overload for
 * the held alternative, then adds the name from eventName() under "event". The name table is
 * matched to the variant by position, so a new event needs an entry at the same place in both and
 * an overload here. The functions keep no state and do not change their input.
 */
#include "FarHandCore/Signaling/CoordinatorEvent.h"

#include "FarHandCore/Signaling/ConnectFailureSentences.h"

namespace farhand {

namespace {

using namespace coordinator_event;
using nlohmann::json;

}  // namespace

// Only a running capture shows a size and frame rate. The event visitor returns this object
// unwrapped, so its keys stand directly beside "event".
json describe(const CaptureState &state) {
  switch (state.kind()) {
    case CaptureState::Kind::running:
      return {{"state", "running"}, {"width", state.width()}, {"height", state.height()}, {"fps", state.fps()}};
    case CaptureState::Kind::failed:
      // The key stays present when no failure is stored; its text is then empty.
      return {{"state", "failed"}, {"failure", state.failure() ? state.failure()->errorDescription() : ""}};
    case CaptureState::Kind::idle:
      return {{"state", "idle"}};
    case CaptureState::Kind::starting:
      return {{"state", "starting"}};
  }
  // Reached only for a kind that no case handles. It gives JSON null, which the event's describe()
  // can still turn into an object by adding a key.
  return {};
}

// Gives a bare JSON string, not an object, so a caller puts it under a key, as the Phase event
// does.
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
      // The reason goes inside the string: a reason of "declined" reads closed(declined).
      return "closed(" + phase.reason() + ")";
  }
  return {};
}

json describe(const ConsentRequest &request) {
  // The two instants, presentedAt and expiresAt, are left out of the description.
  json described = {{"promptID", request.promptID}, {"replacesPrevious", request.replacesPrevious}};
  // An absent field gets no key at all instead of a null, so readers must test for the key.
  if (request.controllerLabel) described["controllerLabel"] = *request.controllerLabel;
  if (request.controllerDeviceID) described["controllerDeviceID"] = *request.controllerDeviceID;
  if (request.controllerFingerprint) described["controllerFingerprint"] = *request.controllerFingerprint;
  return described;
}

std::string_view eventName(const CoordinatorEvent &event) {
  // The order must be that of the variant's alternatives, since index() picks the entry: index 0
  // gives signalingState, index 8 gives phase.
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
                                               "awaitingPeerAcceptance",
                                               "serviceError"};
  // Catches a missing or extra name at compile time, but not two names that are swapped.
  static_assert(std::size(names) == std::variant_size_v<CoordinatorEvent>);
  return names[event.index()];
}

namespace {

// The fields of each event beside its name, as describe() prints them.
struct EventFields {
  json operator()(const SignalingStateChanged &e) const { return {{"state", e.state.description()}}; }
  json operator()(const SignalingDisconnected &e) const { return {{"reason", e.reason}}; }
  json operator()(const Authenticated &e) const {
    // Only the number of ICE servers goes in, not the entries, which in WebRTC can carry
    // credentials.
    json hello = {{"deviceId", e.hello.deviceId}, {"iceServers", e.hello.iceServers.size()}};
    if (e.hello.activeSessionId) hello["activeSessionId"] = *e.hello.activeSessionId;
    return {{"hello", hello}};
  }
  json operator()(const Presence &e) const { return {{"deviceID", e.deviceID}, {"online", e.online}}; }
  json operator()(const SessionGranted &e) const {
    return {{"sessionID", e.sessionID}, {"role", TolvaneCore::rawValue(e.role)}};
  }
  json operator()(const ICEServers &e) const {
    return {{"sessionID", e.sessionID}, {"count", e.count}, {"turn", e.turn}};
  }
  json operator()(const Resumed &e) const { return {{"sessionID", e.sessionID}, {"peerAttached", e.peerAttached}}; }
  json operator()(const SilentReconnect &e) const { return {{"reason", e.reason}}; }
  json operator()(const Phase &e) const { return {{"phase", describe(e.phase)}}; }
  json operator()(const ICE &e) const { return {{"state", TolvaneCore::rawValue(e.state)}}; }
  json operator()(const DataChannel &e) const { return {{"label", e.label}, {"allOpen", e.allOpen}}; }
  json operator()(const RoundTrip &e) const { return {{"seconds", e.seconds}}; }
  json operator()(const ConnectFailed &e) const {
    // The message is the failure's own description; the sentence comes from
    // ConnectFailureSentences for the same failure, so the two can differ.
    return {{"code", e.failure.code()},
            {"message", e.failure.errorDescription()},
            {"sentence", ConnectFailureSentences::sentence(e.failure)}};
  }
  json operator()(const Bye &e) const { return {{"reason", e.reason}}; }
  json operator()(const AccessCodeRequired &e) const { return {{"reason", e.reason}}; }
  json operator()(const ICERestartStarted &e) const { return {{"relayOnly", e.relayOnly}}; }
  json operator()(const RemoteDescription &e) const { return {{"type", e.type}, {"restart", e.restart}}; }
  json operator()(const PeerAuthFailed &e) const { return {{"reason", e.reason}}; }
  json operator()(const Pake &e) const { return {{"step", e.step}, {"outgoing", e.outgoing}}; }
  json operator()(const PakeCompleted &e) const { return {{"peerPubkey", e.peerPubkey}}; }
  json operator()(const PakeFailed &e) const { return {{"reason", e.reason}, {"authentication", e.authentication}}; }
  json operator()(const ConsentRequested &e) const { return {{"request", describe(e.request)}}; }
  json operator()(const ConsentEnded &e) const {
    // ConsentGate reports automatic as true when it declines without asking, and as false when a
    // prompt is dismissed.
    return {{"outcome", TolvaneCore::rawValue(e.outcome)}, {"automatic", e.automatic}};
  }
  json operator()(const CaptureStateChanged &e) const { return describe(e.state); }
  json operator()(const RemoteVideo &e) const { return {{"present", e.present}}; }
  json operator()(const Accessibility &e) const { return {{"granted", e.granted}}; }
  json operator()(const InputApplied &e) const { return {{"type", e.type}, {"events", e.events}}; }
  json operator()(const Clipboard &e) const { return {{"incoming", e.incoming}, {"bytes", e.bytes}}; }
  json operator()(const Gesture &e) const { return {{"name", e.name}}; }
  json operator()(const CursorShapeChanged &e) const {
    return {{"shape", wireName(e.shape)}, {"outgoing", e.outgoing}};
  }
  // An empty object rather than null: this event has nothing beside its name.
  json operator()(const AwaitingPeerAcceptance &) const { return json::object(); }
  json operator()(const ServiceError &e) const { return {{"code", e.code}, {"description", e.description}}; }
};

}  // namespace

json describe(const CoordinatorEvent &event) {
  // Visiting compiles only while EventFields accepts every alternative, so a new event without an
  // overload stops the build.
  json fields = std::visit(EventFields{}, event);
  // Written last, so it would replace a field of the same name; no overload may use "event" as a
  // key.
  fields["event"] = eventName(event);
  return fields;
}

}  // namespace farhand
