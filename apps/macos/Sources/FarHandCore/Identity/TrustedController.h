// A controller the host's user allowed, kept per controller public key.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

struct TrustedController {
  std::string label;  // may be empty
  std::chrono::sys_seconds firstSeen;
  std::chrono::sys_seconds lastSeen;
  friend bool operator==(const TrustedController &, const TrustedController &) = default;
};

// {"firstSeen", "label", "lastSeen"}; all three required, dates in whole-second ISO-8601.
// from_json throws nlohmann's errors for anything else.
void to_json(nlohmann::json &json, const TrustedController &controller);
void from_json(const nlohmann::json &json, TrustedController &controller);
