// The modifier keys held with a key, as the six low bits of a signed 64-bit value on the wire.
//
// The platform mask of each member (the values the controller's keyboard events and the host's
// injected events use) is fixed by the protocol, so both sides translate through these constants.
#pragma once

#include <cstdint>

namespace farhand {

struct KeyModifiers {
  static constexpr std::int64_t shift = 1;
  static constexpr std::int64_t control = 2;
  static constexpr std::int64_t option = 4;
  static constexpr std::int64_t command = 8;
  static constexpr std::int64_t capsLock = 16;
  static constexpr std::int64_t function = 32;
  static constexpr std::int64_t all = 63;

  static constexpr std::uint64_t shiftMask = 0x20000;
  static constexpr std::uint64_t controlMask = 0x40000;
  static constexpr std::uint64_t optionMask = 0x80000;
  static constexpr std::uint64_t commandMask = 0x100000;
  static constexpr std::uint64_t capsLockMask = 0x10000;
  static constexpr std::uint64_t functionMask = 0x800000;

  std::int64_t rawValue = 0;

  // Keeps the raw value as given.
  static constexpr KeyModifiers fromRaw(std::int64_t raw) { return KeyModifiers{raw}; }
  // The integer of a payload: only the six low bits count.
  static constexpr KeyModifiers fromWire(std::int64_t wire) { return KeyModifiers{wire & all}; }
  // A member for each of the six masks present in the flags; every other bit is ignored.
  static KeyModifiers fromFlags(std::uint64_t flags);

  constexpr bool contains(std::int64_t member) const { return (rawValue & member) == member; }
  // The platform mask of each member present.
  std::uint64_t flags() const;

  bool operator==(const KeyModifiers &) const = default;
};

}  // namespace farhand
