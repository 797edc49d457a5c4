/*
 * Converts between the compact modifier bits of rawValue and the wider flag masks, using one table
 * for both directions.
 */
#include "FarHandCore/Input/KeyModifiers.h"

#include <array>
#include <utility>

namespace farhand {

namespace {
constexpr std::array<std::pair<std::int64_t, std::uint64_t>, 6> kMasks{{
    {KeyModifiers::shift, KeyModifiers::shiftMask},
    {KeyModifiers::control, KeyModifiers::controlMask},
    {KeyModifiers::option, KeyModifiers::optionMask},
    {KeyModifiers::command, KeyModifiers::commandMask},
    {KeyModifiers::capsLock, KeyModifiers::capsLockMask},
    {KeyModifiers::function, KeyModifiers::functionMask},
}};
}  // namespace

KeyModifiers KeyModifiers::fromFlags(std::uint64_t flags) {
  KeyModifiers modifiers;
  for (const auto &[member, mask] : kMasks) {
    // Flag bits covered by no mask in the table are dropped, and flags() likewise ignores raw bits
    // without a row, so a round trip keeps just the six listed modifiers.
    if ((flags & mask) != 0) modifiers.rawValue |= member;
  }
  return modifiers;
}

std::uint64_t KeyModifiers::flags() const {
  std::uint64_t out = 0;
  for (const auto &[member, mask] : kMasks) {
    if (contains(member)) out |= mask;
  }
  return out;
}

}  // namespace farhand
