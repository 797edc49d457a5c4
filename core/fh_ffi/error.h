// The refusal an export body yields instead of a success object.
#pragma once

#include <optional>
#include <string>

namespace fh_ffi {

struct CoreError {
  std::string message;
  std::optional<std::string> kind;  // only "authentication" exists
};

inline constexpr const char *kAuthenticationKind = "authentication";

}  // namespace fh_ffi
