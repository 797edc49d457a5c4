// One message of the access-code exchange: its step and the step's bytes in standard base64, stored
// unchanged and unchecked. Valid steps are 1 to 3.
#pragma once

#include <cstdint>
#include <string>

namespace TolvaneCore {

struct PakeMessage {
  static constexpr std::int32_t firstStep = 1;
  static constexpr std::int32_t lastStep = 3;

  std::int32_t step = 0;
  std::string payload;

  bool operator==(const PakeMessage &) const = default;
};

}  // namespace TolvaneCore
