// The shared core's screening of the frames the service relays between the two peers ("sdp",
// "ice", "pake"), as the frame codec uses it: the whole frame exactly as received goes in, and
// the core's refusal text comes out when the core refuses it.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct RelayedFrameCheck {
  // Exactly "sdp", "ice" or "pake" (case counts).
  static bool isRelayedType(std::string_view type);
  // Nothing when the core accepts the frame; else the core's reason.
  static std::optional<std::string> refusal(std::string_view frame);
};

}  // namespace farhand
