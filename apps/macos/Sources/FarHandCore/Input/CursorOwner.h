// Who shows the pointer over the remote picture: the local system pointer or the host's cursor
// shape drawn by the remote-screen view.
#pragma once

#include <optional>
#include <string_view>

namespace farhand {

enum class CursorOwner { local, remote };

constexpr std::string_view rawValue(CursorOwner owner) { return owner == CursorOwner::local ? "local" : "remote"; }

constexpr std::optional<CursorOwner> cursorOwnerFromRawValue(std::string_view text) {
  if (text == "local") return CursorOwner::local;
  if (text == "remote") return CursorOwner::remote;
  return std::nullopt;
}

}  // namespace farhand
