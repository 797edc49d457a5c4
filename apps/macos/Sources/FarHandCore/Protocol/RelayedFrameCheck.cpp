/*
 * Passes a relayed frame to the shared core's C interface and turns its JSON reply into a refusal
 * text or nothing. Only a clear yes accepts the frame.
 */
#include "FarHandCore/Protocol/RelayedFrameCheck.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "tolvane_core.h"

namespace farhand {

bool RelayedFrameCheck::isRelayedType(std::string_view type) {
  return type == "sdp" || type == "ice" || type == "pake";
}

std::optional<std::string> RelayedFrameCheck::refusal(std::string_view frame) {
  // The core allocates the reply, so its own free function must release it on every return path.
  std::unique_ptr<char, decltype(&tolvane_string_free)> reply(
      tolvane_relayed_check(reinterpret_cast<const std::uint8_t *>(frame.data()), frame.size()), &tolvane_string_free);
  if (!reply) return std::string("the shared core gave no answer");
  // With exceptions off, unparsable text yields a discarded value, which the object test below
  // catches.
  const auto answer = nlohmann::json::parse(reply.get(), nullptr, false);
  if (!answer.is_object()) return std::string("the shared core gave an unreadable answer");
  if (const auto ok = answer.find("ok"); ok != answer.end() && ok->is_boolean() && ok->get<bool>()) return std::nullopt;
  if (const auto error = answer.find("error"); error != answer.end() && error->is_string()) {
    return error->get<std::string>();
  }
  return std::string("the shared core gave an unreadable answer");
}

}  // namespace farhand
