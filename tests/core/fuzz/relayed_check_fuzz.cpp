// Feeds arbitrary frames to tolvane_relayed_check. The first byte picks how the rest is used: as
// the whole frame, as the payload of a frame of one of the relayed types (so the schema and
// member rules see arbitrary JSON more often), or as the candidate of an otherwise valid "ice"
// payload (so the candidate grammar sees arbitrary text). An accepted frame must name one of the
// three types; an accepted exchange frame must carry its step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tolvane_core.h"

namespace {

constexpr std::string_view kTypes[] = {"ice", "sdp", "pake"};

void check(const std::string &frame) {
  char *raw = tolvane_relayed_check(reinterpret_cast<const std::uint8_t *>(frame.data()), frame.size());
  if (raw == nullptr) std::abort();
  const auto reply = nlohmann::json::parse(raw, nullptr, false);
  tolvane_string_free(raw);
  if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) std::abort();
  if (!reply["ok"].get<bool>()) {
    if (!reply["error"].is_string() || reply.contains("kind")) std::abort();
    return;
  }
  const auto &type = reply["type"];
  if (!type.is_string()) std::abort();
  if (type == "pake") {
    if (!reply["step"].is_number_integer() || reply["step"] < 1 || reply["step"] > 3) std::abort();
  } else if (type != "ice" && type != "sdp") {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      check(rest);
      break;
    case 1:
      check(R"({"v":1,"type":")" + std::string(kTypes[(data[0] / 3) % 3]) + R"(","payload":)" + rest + "}");
      break;
    default: {
      // Invalid UTF-8 cannot travel inside a JSON string; such inputs are covered by case 0.
      const auto candidate = nlohmann::json(rest).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      check(R"({"type":"ice","payload":{"sessionId":"0123456789abcdef0123456789abcdef","candidate":)" + candidate +
            "}}");
      break;
    }
  }
  return 0;
}
