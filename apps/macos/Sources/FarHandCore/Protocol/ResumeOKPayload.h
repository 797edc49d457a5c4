// "resume_ok": the session's token from now on and whether the peer is attached.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ResumeOKPayload {
  static constexpr std::string_view typeName = "ResumeOKPayload";

  std::string sessionId;
  std::string sessionToken;
  std::int64_t expiresAt = 0;
  std::int64_t ttlSec = 0;
  bool peerAttached = false;
  std::string role;

  // "resume_ok(<id>, peerAttached: <bool>, token: <redacted>)"
  std::string description() const;

  nlohmann::json toJson() const;
  static ResumeOKPayload fromJson(const nlohmann::json &json);
  bool operator==(const ResumeOKPayload &) const = default;
};

}  // namespace farhand
