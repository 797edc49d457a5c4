/*
 * Connects the coordinator's change signals to a print callback, one JSON line per signal. Each
 * watch() call pairs a signal with a property name and a getter, and the getter runs when the
 * signal arrives, so the line carries the value held at that moment. Nothing is printed at
 * connection time, so a property shows up only once its signal fires.
 */
#include "SessionPrinter.h"

#include "FarHandCore/Capture/CursorShape.h"
#include "FarHandCore/Presence/PresenceState.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "TolvaneCore/ICELinkState.h"

namespace fhsession {

namespace {

using farhand::SessionCoordinator;
using nlohmann::json;

json display(const std::optional<farhand::DisplayInfoPayload> &info) {
  // An unknown display becomes JSON null, so the line still has its "value" member.
  if (!info) return nullptr;
  return {{"w", info->w}, {"h", info->h}, {"scale", info->scale}};
}

template <typename Optional>
json optional(const Optional &value) {
  // Both branches are made json explicitly, since the conditional operator needs a common type.
  return value ? json(*value) : json(nullptr);
}

}  // namespace

void printPropertyChanges(SessionCoordinator &coordinator, std::function<void(const json &)> print) {
  auto *c = &coordinator;
  auto watch = [&](auto signal, const char *name, auto value) {
    // The inner lambda captures by value because it outlives this function. Passing c as the
    // context object ends the connection with the coordinator, so the captured pointer is not used
    // after that.
    QObject::connect(c, signal, c, [print, name, value, c] { print({{"property", name}, {"value", value(*c)}}); });
  };
  using C = SessionCoordinator;
  // Two connections share phaseChanged, and Qt calls slots in the order they were connected, so
  // the "phase" line precedes "state".
  watch(&C::phaseChanged, "phase", [](C &s) { return farhand::describe(s.phase()); });
  // The session's state as the window's status line shows it ("Connected", "Not connected", ...).
  watch(&C::phaseChanged, "state", [](C &s) { return json(s.state().summary()); });
  watch(&C::signalingStateChanged, "signalingState", [](C &s) { return json(s.signalingState().description()); });
  watch(&C::peerPresenceChanged, "peerPresence", [](C &s) { return json(farhand::rawValue(s.peerPresence())); });
  watch(&C::lastRoundTripChanged, "lastRoundTrip", [](C &s) { return optional(s.lastRoundTrip()); });
  watch(&C::lastErrorChanged, "lastError", [](C &s) { return optional(s.lastError()); });
  watch(&C::iceStateChanged, "iceState", [](C &s) { return json(TolvaneCore::rawValue(s.iceState())); });
  watch(&C::dataChannelsOpenChanged, "dataChannelsOpen", [](C &s) { return json(s.dataChannelsOpen()); });
  watch(&C::remoteDisplayChanged, "remoteDisplay", [](C &s) { return display(s.remoteDisplay()); });
  watch(&C::captureStateChanged, "captureState", [](C &s) { return farhand::describe(s.captureState()); });
  watch(&C::localDisplayChanged, "localDisplay", [](C &s) { return display(s.localDisplay()); });
  watch(&C::hasRemoteVideoChanged, "hasRemoteVideo", [](C &s) { return json(s.hasRemoteVideo()); });
  watch(&C::qualityModeChanged, "qualityMode", [](C &s) { return json(farhand::rawValue(s.qualityMode())); });
  watch(&C::needsAccessCodeChanged, "needsAccessCode", [](C &s) { return json(s.needsAccessCode()); });
  watch(&C::canInjectInputChanged, "canInjectInput", [](C &s) { return json(s.canInjectInput()); });
  watch(&C::injectedEventCountChanged, "injectedEventCount", [](C &s) { return json(s.injectedEventCount()); });
  watch(&C::remoteCursorShapeChanged, "remoteCursorShape",
        [](C &s) { return json(farhand::wireName(s.remoteCursorShape())); });
  // Tested before it is dereferenced, because the signal may also report that no request is open
  // any more; that prints null.
  watch(&C::consentRequestChanged, "consentRequest",
        [](C &s) { return s.consentRequest() ? farhand::describe(*s.consentRequest()) : json(nullptr); });
  watch(&C::awaitingPeerAcceptanceChanged, "awaitingPeerAcceptance",
        [](C &s) { return json(s.awaitingPeerAcceptance()); });
}

}  // namespace fhsession
