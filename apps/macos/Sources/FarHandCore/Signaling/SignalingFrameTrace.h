// One frame seen by the signalling client, for tools and tests: direction, type and id only (never
// the payload, which may carry tokens and keys).
#pragma once

#include <optional>
#include <string>

namespace farhand {

struct SignalingFrameTrace {
  enum class Direction { sent, received };
  Direction direction;
  std::string type;
  std::optional<std::string> id;

  // "sent register c-1", "recv register_ok"
  std::string description() const {
    std::string text = direction == Direction::sent ? "sent " : "recv ";
    text += type;
    if (direction == Direction::sent && id) text += " " + *id;
    return text;
  }
};

}  // namespace farhand
