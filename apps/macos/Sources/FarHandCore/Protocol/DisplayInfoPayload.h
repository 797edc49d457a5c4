// "display_info": the host's screen in pixels and its backing scale. w and h must lie in
// 1 ... 32,768 and scale in 0.25 ... 16.0, tested in that order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct DisplayInfoPayload {
  static constexpr std::string_view typeName = "DisplayInfoPayload";

  std::int64_t w = 0;
  std::int64_t h = 0;
  double scale = 0;

  nlohmann::json toJson() const;
  static DisplayInfoPayload fromJson(const nlohmann::json &json);
  bool operator==(const DisplayInfoPayload &) const = default;
};

}  // namespace farhand
