// "challenge": the service's single-use nonce (base64) that "register" and "hello" sign.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ChallengePayload {
  static constexpr std::string_view typeName = "ChallengePayload";

  std::string nonce;
  std::int64_t serverTime = 0;

  nlohmann::json toJson() const;
  static ChallengePayload fromJson(const nlohmann::json &json);
  bool operator==(const ChallengePayload &) const = default;
};

}  // namespace farhand
