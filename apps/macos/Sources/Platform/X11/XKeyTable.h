// Positional mapping from the wire's virtual key codes (the reference platform's ANSI layout) to
// X key codes (evdev + 8), and from X modifier state to KeyModifiers. Pure.
#pragma once

#include <cstdint>
#include <optional>

#include "FarHandCore/Input/KeyModifiers.h"

namespace farhand::platform {

// The X key code at the same position on a standard keyboard; none for codes without an X key
// (function, and codes no keyboard here has).
std::optional<std::uint8_t> xKeycodeForVirtualKey(std::uint16_t virtualKey);

// Keypad digits and the keypad decimal point, which need Num Lock on to type what they show.
bool isKeypadNumber(std::uint16_t virtualKey);

// X key codes the translator presses for modifier bits and lock toggles.
struct XModifierKeys {
  static constexpr std::uint8_t shiftLeft = 50;
  static constexpr std::uint8_t controlLeft = 37;
  static constexpr std::uint8_t altLeft = 64;
  static constexpr std::uint8_t superLeft = 133;
  static constexpr std::uint8_t capsLock = 66;
  static constexpr std::uint8_t numLock = 77;
};

// The state bits of an X event or pointer query (ShiftMask 1, LockMask 2, ControlMask 4, Mod1 8 =
// Alt, Mod2 16 = Num Lock, Mod4 64 = Super) as KeyModifiers. Num Lock has no counterpart.
KeyModifiers keyModifiersFromXState(unsigned int state);

}  // namespace farhand::platform
