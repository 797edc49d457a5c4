// Finds the exact text of one member's value inside a frame's JSON object, so the service can
// relay a payload without re-writing it. Only for frames that already parsed as JSON objects.
#pragma once

#include <optional>
#include <string_view>

namespace farhand::testservice {

struct RawFrame {
  // The text of the last top-level member named `key` (as the JSON reader keeps the last of a
  // doubled key), or nothing when there is none.
  static std::optional<std::string_view> memberText(std::string_view object, std::string_view key);
};

}  // namespace farhand::testservice
