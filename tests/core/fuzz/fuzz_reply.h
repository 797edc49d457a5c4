// Every reply of an export must be one JSON object with a boolean "ok"; anything else is a finding.
#pragma once

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tolvane_core.h"

namespace fuzz {

inline bool check_reply(char *reply) {
  if (reply == nullptr) std::abort();
  const auto parsed = nlohmann::json::parse(reply, nullptr, false);
  tolvane_string_free(reply);
  if (!parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean()) std::abort();
  return parsed["ok"].get<bool>();
}

}  // namespace fuzz
