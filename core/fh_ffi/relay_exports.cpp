// The relayed-frame check export.
#include <string>

#include "fh_ffi/relay_check.h"
#include "fh_ffi/respond.h"
#include "fh_proto/json_document.h"
#include "fh_proto/relay.h"
#include "tolvane_core.h"

namespace fh_ffi::relay {
namespace {

constexpr const char *kFault = "the relayed-frame check panicked";
constexpr const char *kFramePrefix = "relayed frame: ";

// Marks faults in the frame itself with the prefix, as in "relayed frame: missing member "type"".
// Refusals from decoding the payload are passed on without it.
CoreError unreadable(const std::string &description) { return CoreError{kFramePrefix + description, {}}; }

}  // namespace

Outcome check(std::string_view frame) {
  auto parsed = fh_proto::json_document::parse(frame);
  if (const auto *fault = std::get_if<std::string>(&parsed)) return unreadable(*fault);
  const auto &document = std::get<fh_proto::json_document::Document>(parsed);
  const Json &envelope = document.value;
  // A frame written as an array (type, payload) is refused: the signalling client only ever
  // passes objects, and the object form is the one the protocol defines.
  if (!envelope.is_object()) return unreadable(std::string("expected a JSON object, found ") + envelope.type_name());
  // Tested before either member is looked up, so a frame with two "type" members, both numbers, is
  // refused as given twice and not for holding a non-string. When both names are repeated, "type"
  // is the one reported.
  for (const char *name : {"type", "payload"}) {
    if (document.repeated_at_top.contains(name)) return unreadable(std::string("member \"") + name + "\" given twice");
  }
  auto type = envelope.find("type");
  if (type == envelope.end()) return unreadable("missing member \"type\"");
  if (!type->is_string()) return unreadable("member \"type\" must be a string");
  auto payload = envelope.find("payload");
  // Only presence is required here; null, a number or an array also gets past this point, and the
  // decoder judges the value against the type.
  if (payload == envelope.end()) return unreadable("missing member \"payload\"");

  static const std::set<std::string> kNoRepeats;
  // A payload without repeated members may have no entry in this map, and the empty set then
  // stands in for it. The decoder needs the names separately because the parsed value no longer
  // shows the repeats.
  auto repeats = document.repeated_in_member.find("payload");
  const fh_proto::relay::Payload record{*payload,
                                        repeats == document.repeated_in_member.end() ? kNoRepeats : repeats->second};
  auto decoded = fh_proto::relay::decode(type->get_ref<const std::string &>(), record);
  if (const auto *refusal = std::get_if<fh_proto::relay::RelayError>(&decoded)) return CoreError{refusal->message, {}};
  const auto &relay = std::get<fh_proto::relay::Relay>(decoded);
  if (const auto *pake = std::get_if<fh_proto::signaling::Pake>(&relay)) {
    return Json{{"step", pake->step}, {"type", "pake"}};
  }
  // Pake has returned above and Ice is tested here, so "sdp" is answered by elimination. A further
  // alternative in Relay would also be reported as "sdp" until it gets its own branch.
  return Json{{"type", std::holds_alternative<fh_proto::relay::Ice>(relay) ? "ice" : "sdp"}};
}

}  // namespace fh_ffi::relay

extern "C" char *tolvane_relayed_check(const uint8_t *frame_json, size_t frame_json_len) {
  return fh_ffi::respond(fh_ffi::relay::kFault, [&]() -> fh_ffi::Outcome {
    // The string stays in this scope while check runs, because check receives only a view of it.
    auto text = fh_ffi::text::required_text(reinterpret_cast<const char *>(frame_json), frame_json_len, "frame_json");
    if (const auto *refusal = fh_ffi::refusal_of(text)) return *refusal;
    return fh_ffi::relay::check(std::get<std::string>(text));
  });
}
