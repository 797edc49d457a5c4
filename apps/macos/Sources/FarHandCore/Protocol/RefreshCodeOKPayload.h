// "refresh_code_ok": the device whose access code was refreshed, and when.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct RefreshCodeOKPayload {
  static constexpr std::string_view typeName = "RefreshCodeOKPayload";

  std::string deviceId;
  std::int64_t updatedAt = 0;

  nlohmann::json toJson() const;
  static RefreshCodeOKPayload fromJson(const nlohmann::json &json);
  bool operator==(const RefreshCodeOKPayload &) const = default;
};

}  // namespace farhand
