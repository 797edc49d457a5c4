// The payload of "heartbeat", "refresh_code", "watch_ok"-style answers and "input_reset": no
// fields. Encodes as {}; decoding accepts any object.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

struct EmptyPayload {
  static constexpr std::string_view typeName = "EmptyPayload";

  nlohmann::json toJson() const { return nlohmann::json::object(); }
  static EmptyPayload fromJson(const nlohmann::json &json) {
    PayloadReader{json};
    return {};
  }
  bool operator==(const EmptyPayload &) const = default;
};

}  // namespace farhand
