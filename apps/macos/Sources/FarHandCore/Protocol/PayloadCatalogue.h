// Every payload record by name, and the record each message type carries: for tools and tests
// that handle payloads they do not know at compile time (the fh-wire tool, the fuzzers).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FarHandCore/Protocol/Envelope.h"

namespace farhand {

struct PayloadCatalogue {
  // The record's type name (e.g. "HelloOKPayload") for a signalling or data-channel message type.
  static std::optional<std::string_view> recordForMessageType(std::string_view type);
  // Every record name, in a fixed order.
  static const std::vector<std::string_view> &recordNames();
  // Decodes the JSON text as the named record, exactly as decodePayload() would, and gives the
  // record's own JSON object back (keys sorted). Nothing for an unknown record name.
  static std::optional<WireResult<nlohmann::json>> reencode(std::string_view recordName, std::string_view jsonText);
};

}  // namespace farhand
