// The macOS virtual key codes the input code names. Key codes travel on the wire in this
// numbering whatever the host's platform; the host's event sink maps them to its own keys.
#pragma once

#include <array>
#include <cstdint>

#include "FarHandCore/Input/KeyModifiers.h"

namespace farhand {

struct VirtualKey {
  static constexpr std::uint16_t a = 0;
  static constexpr std::uint16_t d = 2;
  static constexpr std::uint16_t q = 12;
  static constexpr std::uint16_t four = 21;
  static constexpr std::uint16_t l = 37;
  static constexpr std::uint16_t tab = 48;
  static constexpr std::uint16_t space = 49;
  static constexpr std::uint16_t grave = 50;  // ` (the key left of 1)
  static constexpr std::uint16_t escape = 53;
  static constexpr std::uint16_t rightCommand = 54;
  static constexpr std::uint16_t command = 55;
  static constexpr std::uint16_t shift = 56;
  static constexpr std::uint16_t capsLock = 57;
  static constexpr std::uint16_t option = 58;
  static constexpr std::uint16_t control = 59;
  static constexpr std::uint16_t rightShift = 60;
  static constexpr std::uint16_t rightOption = 61;
  static constexpr std::uint16_t rightControl = 62;
  static constexpr std::uint16_t function = 63;
  static constexpr std::uint16_t f11 = 103;
  // Print travels as the code of the key in its position: a PC keyboard has Print where the
  // reference keyboard has F13, so 105 is Print on a host of this platform in both directions (the
  // host presses Print for it, and a controller's Print key is sent as it).
  static constexpr std::uint16_t print = 105;
  static constexpr std::uint16_t f4 = 118;
  static constexpr std::uint16_t f2 = 120;
  static constexpr std::uint16_t downArrow = 125;
  static constexpr std::uint16_t upArrow = 126;

  // The modifier keys: exactly the codes 54 ... 63.
  static constexpr std::array<std::uint16_t, 10> modifierKeycodes{54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

  static constexpr bool isModifier(std::uint16_t keycode) { return keycode >= 54 && keycode <= 63; }

  // The modifier bit a modifier key produces; the empty set for any other code.
  static constexpr KeyModifiers modifier(std::uint16_t keycode) {
    switch (keycode) {
      case rightCommand:
      case command:
        return KeyModifiers::fromRaw(KeyModifiers::command);
      case shift:
      case rightShift:
        return KeyModifiers::fromRaw(KeyModifiers::shift);
      case capsLock:
        return KeyModifiers::fromRaw(KeyModifiers::capsLock);
      case option:
      case rightOption:
        return KeyModifiers::fromRaw(KeyModifiers::option);
      case control:
      case rightControl:
        return KeyModifiers::fromRaw(KeyModifiers::control);
      case function:
        return KeyModifiers::fromRaw(KeyModifiers::function);
      default:
        return KeyModifiers{};
    }
  }
};

}  // namespace farhand
