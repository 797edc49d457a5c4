// "connect_req": the Device ID of the host a controller asks to connect to.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ConnectReqPayload {
  static constexpr std::string_view typeName = "ConnectReqPayload";

  std::string deviceId;

  nlohmann::json toJson() const;
  static ConnectReqPayload fromJson(const nlohmann::json &json);
  bool operator==(const ConnectReqPayload &) const = default;
};

}  // namespace farhand
