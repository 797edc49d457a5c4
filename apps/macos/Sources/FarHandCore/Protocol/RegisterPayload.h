// "register": this installation's device key, its signature over the challenge nonce and the
// Device ID it asks to keep (with the certificate that backs it), when it has one.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct RegisterPayload {
  static constexpr std::string_view typeName = "RegisterPayload";

  std::string pubkey;
  std::string sig;
  std::optional<std::string> label;
  std::optional<std::string> preferredDeviceId;
  std::optional<std::string> idCert;

  nlohmann::json toJson() const;
  static RegisterPayload fromJson(const nlohmann::json &json);
  bool operator==(const RegisterPayload &) const = default;
};

}  // namespace farhand
