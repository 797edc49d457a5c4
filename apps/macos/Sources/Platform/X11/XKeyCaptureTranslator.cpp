/*
 * Converts a key event to a virtual code and the modifiers that go with it. translate() notes the
 * key in down_, finds its code in a reverse table built once on first use, then splits: ordinary
 * keys carry the state X reported, modifier keys a state computed from it. Since down_ decides
 * what counts as a repeat or a stray release, events must be passed in the order they arrive.
 */
#include "Platform/X11/XKeyCaptureTranslator.h"

#include <array>
#include <optional>

#include "Platform/X11/XKeyTable.h"

namespace farhand::platform {
namespace {

// Zero cannot mark an empty slot because it is a real virtual code (A); this value lies outside
// the table's 0 ... 127.
constexpr std::uint16_t kNoKey = 0xFFFF;

// X key code -> virtual key code, the inverse of the injection table (the first virtual code wins
// where two share a position).
const std::array<std::uint16_t, 256> &reverseTable() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t;
    t.fill(kNoKey);
    for (std::uint16_t virtualKey = 0; virtualKey < 128; ++virtualKey) {
      const auto xKeycode = xKeycodeForVirtualKey(virtualKey);
      if (xKeycode && t[*xKeycode] == kNoKey) t[*xKeycode] = virtualKey;
    }
    return t;
  }();
  return table;
}

// The modifier bit of a modifier key (virtual codes 54 ... 63) and its twin on the other side.
struct ModifierKey {
  std::int64_t bit = 0;
  std::optional<std::uint16_t> twin;
};

std::optional<ModifierKey> modifierKey(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case 54:
      return ModifierKey{KeyModifiers::command, 55};
    case 55:
      return ModifierKey{KeyModifiers::command, 54};
    case 56:
      return ModifierKey{KeyModifiers::shift, 60};
    case 57:
      return ModifierKey{KeyModifiers::capsLock, std::nullopt};
    case 58:
      return ModifierKey{KeyModifiers::option, 61};
    case 59:
      return ModifierKey{KeyModifiers::control, 62};
    case 60:
      return ModifierKey{KeyModifiers::shift, 56};
    case 61:
      return ModifierKey{KeyModifiers::option, 58};
    case 62:
      return ModifierKey{KeyModifiers::control, 59};
    case 63:
      return ModifierKey{KeyModifiers::function, std::nullopt};
    default:
      return std::nullopt;
  }
}

}  // namespace

// Leaves virtualKey untouched when it returns false.
bool XKeyCaptureTranslator::virtualKeyFor(std::uint8_t xKeycode, std::uint16_t &virtualKey) {
  const std::uint16_t found = reverseTable()[xKeycode];
  if (found == kNoKey) return false;
  virtualKey = found;
  return true;
}

CapturedKey XKeyCaptureTranslator::translate(bool press, std::uint8_t xKeycode, unsigned int state) {
  const bool wasDown = down_.test(xKeycode);
  // Recorded before any return, so unmapped keys are tracked too; the old value must be read
  // first, or repeats could not be told from first presses.
  down_.set(xKeycode, press);
  const KeyModifiers before = keyModifiersFromXState(state);

  std::uint16_t virtualKey = 0;
  if (!virtualKeyFor(xKeycode, virtualKey)) return {CapturedKey::Kind::unmapped, 0, before};
  if (!press && !wasDown) return {CapturedKey::Kind::ignored, 0, before};

  const auto modifier = modifierKey(virtualKey);
  if (!modifier) {
    return {press ? CapturedKey::Kind::keyDown : CapturedKey::Kind::keyUp, virtualKey, before};
  }
  if (press && wasDown) return {CapturedKey::Kind::ignored, 0, before};

  std::int64_t after = before.rawValue;
  if (modifier->bit == KeyModifiers::capsLock) {
    if (!press) return {CapturedKey::Kind::ignored, 0, before};
    after ^= KeyModifiers::capsLock;
  } else if (press) {
    after |= modifier->bit;
  } else {
    // down_ no longer holds the released key here, so only the twin can keep the bit. With both
    // Shifts down (X keys 50 and 62), releasing 50 finds 62 set and shift stays; releasing 62 next
    // clears it.
    const bool twinDown = modifier->twin && [&] {
      const auto twinX = xKeycodeForVirtualKey(*modifier->twin);
      return twinX && down_.test(*twinX);
    }();
    if (!twinDown) after &= ~modifier->bit;
  }
  return {CapturedKey::Kind::flagsChanged, virtualKey, KeyModifiers::fromRaw(after)};
}

}  // namespace farhand::platform
