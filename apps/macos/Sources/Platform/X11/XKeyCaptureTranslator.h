// Turns grabbed X key events into captured keys. Pure apart from its own memory of the keys held.
//
// X reports the modifier state as it was before the event. A modifier key's press or release
// becomes flags-changed with the state after it (a release keeps the bit while the twin key of the
// other side is still down). Caps lock's press toggles the lock bit and its release is ignored. A
// press of a key already down is an autorepeat: forwarded as another key-down for ordinary keys,
// ignored for modifiers. A release of a key that is not down (a repeat's release under
// non-detectable autorepeat) is ignored. X keys with no virtual key code are unmapped.
#pragma once

#include <bitset>
#include <cstdint>

#include "FarHandCore/Input/CapturedKey.h"

namespace farhand::platform {

class XKeyCaptureTranslator {
 public:
  CapturedKey translate(bool press, std::uint8_t xKeycode, unsigned int state);

  // Forget the keys held (after the grab ended: their releases went elsewhere).
  void reset() { down_.reset(); }

  // The virtual key code at the position of an X key code; none without one.
  static bool virtualKeyFor(std::uint8_t xKeycode, std::uint16_t &virtualKey);

 private:
  std::bitset<256> down_;
};

}  // namespace farhand::platform
