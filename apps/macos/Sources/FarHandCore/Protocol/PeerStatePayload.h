// "peer_state": whether the other peer is attached to the session.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct PeerStatePayload {
  static constexpr std::string_view typeName = "PeerStatePayload";

  std::string sessionId;
  bool attached = false;

  nlohmann::json toJson() const;
  static PeerStatePayload fromJson(const nlohmann::json &json);
  bool operator==(const PeerStatePayload &) const = default;
};

}  // namespace farhand
