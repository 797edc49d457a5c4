// The service's record of this machine (answer of "/v1/devices/" + Device ID).
//
// Only "deviceId" is required; a missing or null label, platform or public key reads as "" and a
// missing or null time stamp as 0, so a record with fewer members still reads. A member of the
// wrong type makes the whole answer unreadable; other members are ignored. The time stamps are
// held as received. Plain value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace farhand {

struct DeviceRecord {
  std::string deviceId;
  // The machine's name in the account.
  std::string label;
  std::string platform;
  // The device public key the service holds.
  std::string pubkey;
  std::int64_t createdAt = 0;
  std::int64_t linkedAt = 0;
  std::int64_t lastSeen = 0;

  static std::optional<DeviceRecord> fromJSON(const nlohmann::json &value);

  friend bool operator==(const DeviceRecord &, const DeviceRecord &) = default;
};

}  // namespace farhand
