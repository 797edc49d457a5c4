/*
 * Lets a caller pick a payload record by a name known only at run time. A function-local table
 * pairs each record's typeName with a function that decodes JSON text as that record and encodes
 * it again; recordNames() lists that table and reencode() searches it. A separate map leads from a
 * message type to a record name, which can then be passed to reencode(). The tables are built on
 * first use and not changed afterwards, so the references and views handed out stay valid until
 * the program ends.
 */
#include "FarHandCore/Protocol/PayloadCatalogue.h"

#include <functional>
#include <map>
#include <utility>

#include "FarHandCore/Capture/CursorShapePayload.h"
#include "FarHandCore/Input/ClickPayload.h"
#include "FarHandCore/Input/ClipboardTextPayload.h"
#include "FarHandCore/Input/GesturePayload.h"
#include "FarHandCore/Input/KeyPayload.h"
#include "FarHandCore/Input/MouseButtonPayload.h"
#include "FarHandCore/Input/ScrollPayload.h"
#include "FarHandCore/Protocol/ByePayload.h"
#include "FarHandCore/Protocol/ChallengePayload.h"
#include "FarHandCore/Protocol/ConnectReqPayload.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/DeviceIDPayload.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Protocol/EmptyPayload.h"
#include "FarHandCore/Protocol/ErrorPayload.h"
#include "FarHandCore/Protocol/HeartbeatOKPayload.h"
#include "FarHandCore/Protocol/HelloOKPayload.h"
#include "FarHandCore/Protocol/HelloPayload.h"
#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "FarHandCore/Protocol/ICEServersPayload.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/PeerStatePayload.h"
#include "FarHandCore/Protocol/PingPayload.h"
#include "FarHandCore/Protocol/PresencePayload.h"
#include "FarHandCore/Protocol/RefreshCodeOKPayload.h"
#include "FarHandCore/Protocol/RegisterOKPayload.h"
#include "FarHandCore/Protocol/RegisterPayload.h"
#include "FarHandCore/Protocol/RenewOKPayload.h"
#include "FarHandCore/Protocol/ResumeOKPayload.h"
#include "FarHandCore/Protocol/ResumePayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Protocol/SessionClosePayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Protocol/Wire.h"
#include "FarHandCore/Transport/QualityPayload.h"

namespace farhand {

namespace {

using Reencoder = std::function<WireResult<nlohmann::json>(std::string_view)>;

// Builds the table row for one record type. The lambda fixes T at compile time, yet every row has
// the same Reencoder type, which is what lets unrelated records share one vector. The name is a
// view of T's static constexpr typeName, so the row owns no text and needs none kept alive.
template <PayloadRecord T>
std::pair<std::string_view, Reencoder> entry() {
  return {T::typeName, [](std::string_view text) -> WireResult<nlohmann::json> {
            // The text is wrapped in an envelope so that it takes the same decodePayload() path as
            // a received message, with the same errors. The type "payload" is only a filler: T,
            // not the type string, chooses the record.
            const Envelope envelope("payload", std::nullopt, std::nullopt, std::nullopt, std::string(text));
            auto decoded = envelope.decodePayload<T>();
            // A failed decode is handed on as the result's error, so the caller can tell bad JSON
            // text from an unknown record name, which never gets this far.
            if (!decoded) return decoded.error();
            return decoded.value().toJson();
          }};
}

// The one list of records behind both recordNames() and reencode(), so a name that the first
// returns is always found by the second. A new record needs a row here, and also a row in byType
// if a message type carries it.
const std::vector<std::pair<std::string_view, Reencoder>> &records() {
  // Row order is the order recordNames() reports. ICEServerSpec has a row although no message type
  // maps to it: it is nested inside other payloads but can still be decoded by name.
  static const std::vector<std::pair<std::string_view, Reencoder>> table{
      entry<EmptyPayload>(),       entry<ErrorPayload>(),        entry<ChallengePayload>(),
      entry<RegisterPayload>(),    entry<RegisterOKPayload>(),   entry<HelloPayload>(),
      entry<HelloOKPayload>(),     entry<HeartbeatOKPayload>(),  entry<DeviceIDPayload>(),
      entry<PresencePayload>(),    entry<ConnectReqPayload>(),   entry<SessionGrantPayload>(),
      entry<ICEServerSpec>(),      entry<ResumePayload>(),       entry<ResumeOKPayload>(),
      entry<RenewOKPayload>(),     entry<ICEServersPayload>(),   entry<RefreshCodeOKPayload>(),
      entry<PeerStatePayload>(),   entry<SDPPayload>(),          entry<ICEPayload>(),
      entry<PakePayload>(),        entry<ByePayload>(),          entry<PingPayload>(),
      entry<DisplayInfoPayload>(), entry<SessionClosePayload>(), entry<MouseMovePayload>(),
      entry<MouseButtonPayload>(), entry<ClickPayload>(),        entry<KeyPayload>(),
      entry<ScrollPayload>(),      entry<GesturePayload>(),      entry<ClipboardTextPayload>(),
      entry<CursorShapePayload>(), entry<QualityPayload>(),
  };
  return table;
}

}  // namespace

// Signalling and data-channel types are looked up in one map, so the caller need not say which
// channel a message came from. The match is exact and case counts.
std::optional<std::string_view> PayloadCatalogue::recordForMessageType(std::string_view type) {
  namespace M = Wire::MessageType;
  namespace C = CtrlType;
  // Several types may share a record: mouseDown, mouseUp and mouseDrag all give
  // MouseButtonPayload, and renew has the same shape as resume. Keys must be unique across both
  // namespaces, because a map built from a list keeps just one entry for equal keys and reports
  // nothing. Types without fields map to EmptyPayload, which keeps them apart from unknown types.
  static const std::map<std::string_view, std::string_view> byType{
      {M::challenge, ChallengePayload::typeName},
      {M::registerDevice, RegisterPayload::typeName},
      {M::registerOK, RegisterOKPayload::typeName},
      {M::hello, HelloPayload::typeName},
      {M::helloOK, HelloOKPayload::typeName},
      {M::heartbeat, EmptyPayload::typeName},
      {M::heartbeatOK, HeartbeatOKPayload::typeName},
      {M::watch, DeviceIDPayload::typeName},
      {M::watchOK, EmptyPayload::typeName},
      {M::unwatch, DeviceIDPayload::typeName},
      {M::unwatchOK, EmptyPayload::typeName},
      {M::presence, PresencePayload::typeName},
      {M::connectReq, ConnectReqPayload::typeName},
      {M::connectOK, SessionGrantPayload::typeName},
      {M::sessionStart, SessionGrantPayload::typeName},
      {M::resume, ResumePayload::typeName},
      {M::resumeOK, ResumeOKPayload::typeName},
      {M::renew, ResumePayload::typeName},
      {M::renewOK, RenewOKPayload::typeName},
      {M::peerState, PeerStatePayload::typeName},
      {M::sdp, SDPPayload::typeName},
      {M::ice, ICEPayload::typeName},
      {M::bye, ByePayload::typeName},
      {M::refreshCode, EmptyPayload::typeName},
      {M::refreshCodeOK, RefreshCodeOKPayload::typeName},
      {M::pake, PakePayload::typeName},
      {M::iceServers, ICEServersPayload::typeName},
      {M::error, ErrorPayload::typeName},
      {C::mouseDown, MouseButtonPayload::typeName},
      {C::mouseUp, MouseButtonPayload::typeName},
      {C::mouseDrag, MouseButtonPayload::typeName},
      {C::click, ClickPayload::typeName},
      {C::keyDown, KeyPayload::typeName},
      {C::keyUp, KeyPayload::typeName},
      {C::scroll, ScrollPayload::typeName},
      {C::clipboardText, ClipboardTextPayload::typeName},
      {C::gesture, GesturePayload::typeName},
      {C::inputReset, EmptyPayload::typeName},
      {C::displayInfo, DisplayInfoPayload::typeName},
      {C::quality, QualityPayload::typeName},
      {C::ping, PingPayload::typeName},
      {C::pong, PingPayload::typeName},
      {C::sessionClose, SessionClosePayload::typeName},
      {C::cursorShape, CursorShapePayload::typeName},
      {C::mouseMove, MouseMovePayload::typeName},
  };
  const auto found = byType.find(type);
  // Found with find() and not operator[], which would add an entry for an unknown type and cannot
  // be used on a const map.
  if (found == byType.end()) return std::nullopt;
  return found->second;
}

const std::vector<std::string_view> &PayloadCatalogue::recordNames() {
  // Filled once from records() by a lambda that runs on the first call; later calls return the
  // same vector.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto &[name, reencoder] : records())
      out.push_back(name);
    return out;
  }();
  return names;
}

// The result has two layers: an empty optional means no such record, while an optional holding an
// error means the record exists but the text did not decode as it. Because the output is built
// from the decoded fields, it is normalised: {"t": 5.0, "x": 1} read as PingPayload comes back as
// {"t": 5}.
std::optional<WireResult<nlohmann::json>> PayloadCatalogue::reencode(std::string_view recordName,
                                                                     std::string_view jsonText) {
  // A linear search is enough for a table this short, and it keeps the fixed order that a map
  // would lose.
  for (const auto &[name, reencoder] : records()) {
    if (name == recordName) return reencoder(jsonText);
  }
  return std::nullopt;
}

}  // namespace farhand
