// "hello": authenticates a connection with the device key's signature over the challenge nonce.
// role is "host" or "controller".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct HelloPayload {
  static constexpr std::string_view typeName = "HelloPayload";

  std::string deviceId;
  std::string pubkey;
  std::string sig;
  std::string role;

  nlohmann::json toJson() const;
  static HelloPayload fromJson(const nlohmann::json &json);
  bool operator==(const HelloPayload &) const = default;
};

}  // namespace farhand
