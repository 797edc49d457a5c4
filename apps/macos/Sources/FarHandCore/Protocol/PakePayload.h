// "pake": one step of the access-code exchange, relayed between the peers.
//
// Read in the order sessionId, payload, step; the step must lie in 1 ... 3 (a value that does not
// fit 32 bits fails the same way) and is tested last.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "TolvaneCore/PakeMessage.h"

namespace farhand {

struct PakePayload {
  static constexpr std::string_view typeName = "PakePayload";

  std::string sessionId;
  std::int64_t step = 0;
  std::string payload;  // the step's bytes in standard base64

  PakePayload() = default;
  PakePayload(std::string sessionId_, std::int64_t step_, std::string payload_)
      : sessionId(std::move(sessionId_)), step(step_), payload(std::move(payload_)) {}
  PakePayload(std::string sessionId_, const TolvaneCore::PakeMessage &message)
      : sessionId(std::move(sessionId_)), step(message.step), payload(message.payload) {}

  // The exchange message this payload carries. Only meaningful on a decoded payload (its step fits).
  TolvaneCore::PakeMessage message() const {
    return TolvaneCore::PakeMessage{static_cast<std::int32_t>(step), payload};
  }

  nlohmann::json toJson() const;
  static PakePayload fromJson(const nlohmann::json &json);
  bool operator==(const PakePayload &) const = default;
};

}  // namespace farhand
