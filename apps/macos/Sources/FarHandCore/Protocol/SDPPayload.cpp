/*
 * Moves a session description and its optional authentication fields between the struct, JSON and
 * the signature type. withSignature() fills all four fields, toJson() omits the absent ones, and
 * signature() gathers them again after fromJson().
 */
#include "FarHandCore/Protocol/SDPPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

SDPPayload SDPPayload::withSignature(std::string sessionId, std::string sdpType, std::string sdp,
                                     std::optional<bool> restart, const TolvaneCore::SdpSignature &signature) {
  // Initialised by position, so this order must follow the member declarations; swapping two
  // strings would still compile.
  return SDPPayload{std::move(sessionId),   std::move(sdpType), std::move(sdp),      restart,
                    signature.fingerprints, signature.pubkey,   signature.signature, signature.mac};
}

std::optional<TolvaneCore::SdpSignature> SDPPayload::signature() const {
  const auto filled = [](const std::optional<std::string> &field) { return field && !field->empty(); };
  // With fp, pubkey and sig but no mac the result is nothing, so callers can't tell a partial
  // signature from none.
  if (!filled(fp) || !filled(pubkey) || !filled(sig) || !filled(mac)) return std::nullopt;
  return TolvaneCore::SdpSignature{*fp, *pubkey, *sig, *mac};
}

nlohmann::json SDPPayload::toJson() const {
  nlohmann::json json{{"sessionId", sessionId}, {"sdpType", sdpType}, {"sdp", sdp}};
  // Tests presence, not the value: an explicit false is still written.
  if (restart) json["restart"] = *restart;
  if (fp) json["fp"] = *fp;
  if (pubkey) json["pubkey"] = *pubkey;
  if (sig) json["sig"] = *sig;
  if (mac) json["mac"] = *mac;
  return json;
}

SDPPayload SDPPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  SDPPayload payload;
  payload.sessionId = read.string("sessionId");
  payload.sdpType = read.string("sdpType");
  payload.sdp = read.string("sdp");
  payload.restart = read.optionalBoolean("restart");
  payload.fp = read.optionalString("fp");
  payload.pubkey = read.optionalString("pubkey");
  payload.sig = read.optionalString("sig");
  payload.mac = read.optionalString("mac");
  return payload;
}

}  // namespace farhand
