// Host preferences kept in the secret store rather than in user preferences.
#pragma once

#include <nlohmann/json.hpp>

struct HostSettings {
  bool unattendedAccess = false;
  friend bool operator==(const HostSettings &, const HostSettings &) = default;
};

// {"unattendedAccess": bool}, required.
inline void to_json(nlohmann::json &json, const HostSettings &settings) {
  json = nlohmann::json{{"unattendedAccess", settings.unattendedAccess}};
}
inline void from_json(const nlohmann::json &json, HostSettings &settings) {
  settings.unattendedAccess = json.at("unattendedAccess").get<bool>();
}
