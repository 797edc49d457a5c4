// A refused host key the user has not dealt with yet.
#pragma once

#include <optional>
#include <string>

struct HostKeyMismatch {
  std::string deviceID;                     // as the grant named it
  std::optional<std::string> presentedKey;  // canonical; none when the grant gave no usable key
  friend bool operator==(const HostKeyMismatch &, const HostKeyMismatch &) = default;
};
