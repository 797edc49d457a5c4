// "watch" and "unwatch": the Device ID whose presence to start or stop receiving.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct DeviceIDPayload {
  static constexpr std::string_view typeName = "DeviceIDPayload";

  std::string deviceId;

  nlohmann::json toJson() const;
  static DeviceIDPayload fromJson(const nlohmann::json &json);
  bool operator==(const DeviceIDPayload &) const = default;
};

}  // namespace farhand
