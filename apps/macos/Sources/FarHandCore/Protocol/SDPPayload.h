// "sdp": a signed session description, relayed between the peers.
//
// restart is written only when present (the client sets it only on an ICE-restart offer). The four
// authentication fields are optional on the wire; signature() gives them only when all four are
// present and none is empty.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneCore/SdpSignature.h"

namespace farhand {

struct SDPPayload {
  static constexpr std::string_view typeName = "SDPPayload";

  std::string sessionId;
  std::string sdpType;  // "offer" or "answer"
  std::string sdp;
  std::optional<bool> restart;
  std::optional<std::string> fp;
  std::optional<std::string> pubkey;
  std::optional<std::string> sig;
  std::optional<std::string> mac;

  // Fills fp, pubkey, sig and mac from a signature.
  static SDPPayload withSignature(std::string sessionId, std::string sdpType, std::string sdp,
                                  std::optional<bool> restart, const TolvaneCore::SdpSignature &signature);

  std::optional<TolvaneCore::SdpSignature> signature() const;

  nlohmann::json toJson() const;
  static SDPPayload fromJson(const nlohmann::json &json);
  bool operator==(const SDPPayload &) const = default;
};

}  // namespace farhand
