// The payload of an "error" frame from the service: {code, message, retryAfterSec?, reason?}.
// A present retry-after is clamped into 0 ... 86,400 s on decoding.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ErrorPayload {
  static constexpr std::string_view typeName = "ErrorPayload";

  std::string code;
  std::string message;
  std::optional<std::int64_t> retryAfterSec;
  std::optional<std::string> reason;

  nlohmann::json toJson() const;
  static ErrorPayload fromJson(const nlohmann::json &json);
  bool operator==(const ErrorPayload &) const = default;
};

}  // namespace farhand
