/*
 * Hands a whole frame to the core's relay check and returns the type named in the core's reply;
 * the text overload views the same bytes and forwards to the byte overload, so both apply one
 * rule.
 */
#include "TolvaneCore/RelayedFrame.h"

#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct Reply {
  std::string type;
};

void from_json(const nlohmann::json &json, Reply &reply) { json.at("type").get_to(reply.type); }

}  // namespace

// The transparent comparator std::less<> allows a lookup by string_view without building a string.
const std::set<std::string, std::less<>> &RelayedFrame::types() {
  static const std::set<std::string, std::less<>> kTypes{"ice", "sdp", "pake"};
  return kTypes;
}

std::string RelayedFrame::check(std::span<const std::uint8_t> frame) {
  return CoreBoundary::withBytes({frame}, [](const std::vector<CoreBytes> &arguments) {
    return CoreBoundary::call<Reply>([&] { return tolvane_relayed_check(arguments[0].bytes(), arguments[0].size()); })
        .type;
  });
}

std::string RelayedFrame::check(std::string_view frame) {
  return check(std::span(reinterpret_cast<const std::uint8_t *>(frame.data()), frame.size()));
}

}  // namespace TolvaneCore
