// The part of every reply of the shared core read before its result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TolvaneCore {

struct CoreEnvelope {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::string> kind;

  // The envelope of `reply`, or nothing when the reply is not a JSON object with a Boolean "ok"
  // (or its "error" or "kind" is neither a text nor null).
  static std::optional<CoreEnvelope> read(std::string_view reply);
};

}  // namespace TolvaneCore
