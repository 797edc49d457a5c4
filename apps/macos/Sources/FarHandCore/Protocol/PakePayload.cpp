/*
 * Converts one exchange step to and from JSON, splitting a bad step into two errors:
 * PayloadDecodeError when it is no whole number, WireBounds::OutOfRange when it is one outside the
 * allowed steps.
 */
#include "FarHandCore/Protocol/PakePayload.h"

#include <cmath>

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json PakePayload::toJson() const {
  return nlohmann::json{{"sessionId", sessionId}, {"step", step}, {"payload", payload}};
}

PakePayload PakePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  PakePayload decoded;
  decoded.sessionId = read.string("sessionId");
  decoded.payload = read.string("payload");
  try {
    decoded.step = read.int64("step");
  } catch (const PayloadDecodeError &) {
    // A whole number too large for any integer is out of range, like 4 or 2^32 + 1.
    const auto step = json.find("step");
    // int64() has already failed here, so an unsigned number exceeds INT64_MAX and a whole float
    // such as 1e30 is beyond 64 bits. For 2.5, a string or a missing step the decode error stands.
    if (step != json.end() && (step->is_number_unsigned() ||
                               (step->is_number_float() && std::trunc(step->get<double>()) == step->get<double>()))) {
      throw WireBounds::OutOfRange("step");
    }
    throw;
  }
  WireBounds::check(decoded.step,
                    WireBounds::IntRange{TolvaneCore::PakeMessage::firstStep, TolvaneCore::PakeMessage::lastStep},
                    "step");
  return decoded;
}

}  // namespace farhand
