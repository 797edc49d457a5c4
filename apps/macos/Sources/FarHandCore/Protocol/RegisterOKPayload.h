// "register_ok": the Device ID the service assigned or confirmed, and its certificate.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct RegisterOKPayload {
  static constexpr std::string_view typeName = "RegisterOKPayload";

  std::string deviceId;
  bool existing = false;
  std::optional<std::string> idCert;

  nlohmann::json toJson() const;
  static RegisterOKPayload fromJson(const nlohmann::json &json);
  bool operator==(const RegisterOKPayload &) const = default;
};

}  // namespace farhand
