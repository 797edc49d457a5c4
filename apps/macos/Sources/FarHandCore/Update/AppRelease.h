// One release as the service's release feed announces it. Decoded only, never written.
//
// The feed's answer is one JSON object whose keys are the field names; every member but "notes" is
// required and must have its JSON type (texts are strings, size and publishedAt integers that fit
// in 64 signed bits, critical a boolean); "notes" may be absent or null. Keys not listed are
// ignored. The texts are taken as they are: whether build and minimumOS parse and whether the URL,
// digest and size are acceptable is decided by the update steps that use them. Plain value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace farhand {

struct AppRelease {
  std::string version;
  std::string build;
  std::string minimumOS;
  std::string url;
  std::string sha256;
  std::int64_t size = 0;
  std::optional<std::string> notes;
  std::int64_t publishedAt = 0;
  bool critical = false;

  // The release of the object, or none when it is not a release in the shape above.
  static std::optional<AppRelease> fromJSON(const nlohmann::json &value);

  friend bool operator==(const AppRelease &, const AppRelease &) = default;
};

}  // namespace farhand
