/*
 * Feeds one translator a long run of X key presses and releases and checks the captured key it
 * returns for each. The translator remembers which keys are down, so every step relies on those
 * before it, and a step inserted or moved can change later results.
 */
#include <gtest/gtest.h>

#include "Platform/X11/XKeyCaptureTranslator.h"

namespace farhand::platform {
namespace {

using Kind = CapturedKey::Kind;

// X state bits: Shift 1, Lock 2, Control 4, Mod1 (Alt) 8, Mod4 (Super) 64.
constexpr unsigned kShift = 1, kLock = 2, kControl = 4, kAlt = 8, kSuper = 64;
// X keycodes, not the virtual key codes that appear in the expected results: kA is 38 here and
// comes out as 0.
constexpr std::uint8_t kA = 38, kK = 45, kShiftL = 50, kShiftR = 62, kCaps = 66, kControlL = 37, kAltL = 64,
                       kSuperL = 133, kPrint = 107, kUnknown = 255;

KeyModifiers mods(std::int64_t raw) { return KeyModifiers::fromRaw(raw); }

// Ordinary keys may repeat while down, but a modifier's repeat and a release without a press are
// ignored.
TEST(XKeyCaptureTranslatorTest, TurnsASequenceOfGrabbedKeysIntoWireKeys) {
  XKeyCaptureTranslator translator;
  struct Step {
    bool press;
    std::uint8_t keycode;
    // The modifiers as they were just before this event, as X reports them: 0 when Shift goes
    // down, kShift when it comes up.
    unsigned state;
    CapturedKey expected;
  };
  // Both Shift releases carry the same X state, yet the first keeps shift and the second clears
  // it, so the state alone cannot decide. Caps Lock acts on the press, which flips the lock, and
  // its release is ignored. The raw value 14 is control, option and command together; 6 is the
  // same without command. Control and Alt are never released, but Print arrives with state 0 and
  // carries no modifiers: an ordinary key takes them from the X state.
  const std::vector<Step> steps{
      {true, kA, 0, {Kind::keyDown, 0, mods(0)}},
      {true, kA, 0, {Kind::keyDown, 0, mods(0)}},  // autorepeat
      {false, kA, 0, {Kind::keyUp, 0, mods(0)}},
      {false, kA, 0, {Kind::ignored, 0, mods(0)}},  // a release of a key not down
      {true, kShiftL, 0, {Kind::flagsChanged, 56, mods(KeyModifiers::shift)}},
      {true, kShiftL, kShift, {Kind::ignored, 0, mods(KeyModifiers::shift)}},  // a modifier's repeat
      {true, kShiftR, kShift, {Kind::flagsChanged, 60, mods(KeyModifiers::shift)}},
      {false, kShiftL, kShift, {Kind::flagsChanged, 56, mods(KeyModifiers::shift)}},  // right shift still down
      {false, kShiftR, kShift, {Kind::flagsChanged, 60, mods(0)}},
      {true, kCaps, 0, {Kind::flagsChanged, 57, mods(KeyModifiers::capsLock)}},
      {false, kCaps, kLock, {Kind::ignored, 0, mods(KeyModifiers::capsLock)}},
      {true, kA, kLock, {Kind::keyDown, 0, mods(KeyModifiers::capsLock)}},
      {false, kA, kLock, {Kind::keyUp, 0, mods(KeyModifiers::capsLock)}},
      {true, kCaps, kLock, {Kind::flagsChanged, 57, mods(0)}},
      {false, kCaps, 0, {Kind::ignored, 0, mods(0)}},
      {true, kControlL, 0, {Kind::flagsChanged, 59, mods(KeyModifiers::control)}},
      {true, kAltL, kControl, {Kind::flagsChanged, 58, mods(KeyModifiers::control | KeyModifiers::option)}},
      {true, kSuperL, kControl | kAlt, {Kind::flagsChanged, 55, mods(14)}},
      {true, kK, kControl | kAlt | kSuper, {Kind::keyDown, 40, mods(14)}},
      {false, kK, kControl | kAlt | kSuper, {Kind::keyUp, 40, mods(14)}},
      {false, kSuperL, kControl | kAlt | kSuper, {Kind::flagsChanged, 55, mods(6)}},
      {true, kPrint, 0, {Kind::keyDown, 105, mods(0)}},  // Print travels as the code in its position
      {false, kPrint, 0, {Kind::keyUp, 105, mods(0)}},
      {true, kUnknown, 0, {Kind::unmapped, 0, mods(0)}},
  };
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step &step = steps[index];
    EXPECT_EQ(translator.translate(step.press, step.keycode, step.state), step.expected) << "step " << index;
  }
}

}  // namespace
}  // namespace farhand::platform
