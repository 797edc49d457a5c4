// The content of "identity.json": who this machine is, when the identity was made, whether the
// service accepted its registration and where its device key lives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct IdentityRecord {
  static constexpr std::int64_t currentSchemaVersion = 1;

  std::int64_t schemaVersion = currentSchemaVersion;
  std::string deviceID;                         // "deviceId"
  std::optional<std::string> accessCode;        // legacy; moved into the secret store
  std::optional<std::string> privateKeyBase64;  // "privateKey": only for a key kept in this file
  std::chrono::sys_seconds createdAt;
  bool serverRegistered = false;
  std::optional<std::string> keyStorage;  // "file", "secureEnclave" or "keychain"

  // The date rounded down to whole seconds.
  template <typename Duration>
  static std::chrono::sys_seconds timestamp(std::chrono::sys_time<Duration> date) {
    return std::chrono::floor<std::chrono::seconds>(date);
  }

  friend bool operator==(const IdentityRecord &, const IdentityRecord &) = default;
};
