// "resume" and "renew": a session and its token. The token never appears in description().
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ResumePayload {
  static constexpr std::string_view typeName = "ResumePayload";

  std::string sessionId;
  std::string sessionToken;

  // "resume(<id>, token: <redacted>)", for a renew too.
  std::string description() const;

  nlohmann::json toJson() const;
  static ResumePayload fromJson(const nlohmann::json &json);
  bool operator==(const ResumePayload &) const = default;
};

}  // namespace farhand
