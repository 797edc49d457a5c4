// One key event taken from the local keyboard while it is grabbed, already in the wire's terms.
#pragma once

#include <cstdint>

#include "FarHandCore/Input/KeyModifiers.h"

namespace farhand::platform {

struct CapturedKey {
  enum class Kind {
    keyDown,       // a key went down (also an autorepeat)
    keyUp,         // a key went up
    flagsChanged,  // a modifier key went down or up, or caps lock toggled; modifiers as after it
    unmapped,      // a key with no virtual key code: removed locally, not forwarded
    ignored,       // part of a key the wire already has (caps lock's release, a modifier's repeat)
  };
  Kind kind = Kind::keyDown;
  std::uint16_t keycode = 0;  // the virtual key code; 0 for unmapped and ignored
  KeyModifiers modifiers;

  bool operator==(const CapturedKey &) const = default;
};

}  // namespace farhand::platform
