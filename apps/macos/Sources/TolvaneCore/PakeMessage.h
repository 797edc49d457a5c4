// One message of the access-code exchange: its step and the step's bytes in standard base64, stored
// unchanged and unchecked. Valid steps are 1 to 3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace TolvaneCore {

struct PakeMessage {
  static constexpr std::int32_t firstStep = 1;
  static constexpr std::int32_t lastStep = 3;

  std::int32_t step = 0;
  std::string payload;

  // Whether a step number lies within firstStep..lastStep (the signalling payload checks incoming
  // steps with it).
  static constexpr bool inSteps(std::int64_t step) { return step >= firstStep && step <= lastStep; }
  // The step as a 32-bit number when it lies within the steps, else nothing.
  std::optional<std::int32_t> wireStep() const { return inSteps(step) ? std::optional(step) : std::nullopt; }

  bool operator==(const PakeMessage &) const = default;
};

}  // namespace TolvaneCore
