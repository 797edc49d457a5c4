// Turns the X requests the input translator produces into the desktop portal's input calls, and
// keeps the keyboard state the portal cannot report. Pure: tested without a portal.
//
// X key codes become evdev codes (X − 8); buttons 1, 2, 3 become BTN_LEFT 272, BTN_MIDDLE 274,
// BTN_RIGHT 273; wheel buttons 4/5 (up/down) and 6/7 (left/right) become one discrete step on the
// vertical or horizontal axis at their press (their release has no portal form); motion is
// absolute in the stream's pixels. Auto-repeat requests are dropped: on Wayland the receiving
// client repeats a held key itself. Held modifiers and the Caps Lock and Num Lock toggles are
// tracked from the keys posted through this mapping; a session starts with none of them.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "Platform/X11/XInputTranslator.h"

namespace farhand::platform {

struct PortalInputCall {
  enum class Kind { motion, button, axis, key };
  Kind kind = Kind::motion;
  double x = 0;       // motion: stream pixels
  double y = 0;
  std::int32_t code = 0;  // button: evdev button; key: evdev key code; axis: steps
  std::uint32_t axis = 0;  // axis: 0 vertical, 1 horizontal
  bool pressed = false;    // button, key
  bool operator==(const PortalInputCall &) const = default;

  static PortalInputCall motionTo(double x, double y) { return {Kind::motion, x, y, 0, 0, false}; }
  static PortalInputCall buttonOf(std::int32_t button, bool pressed) { return {Kind::button, 0, 0, button, 0, pressed}; }
  static PortalInputCall axisSteps(std::uint32_t axis, std::int32_t steps) { return {Kind::axis, 0, 0, steps, axis, false}; }
  static PortalInputCall keyOf(std::int32_t keycode, bool pressed) { return {Kind::key, 0, 0, keycode, 0, pressed}; }
};

class PortalInputMapping {
 public:
  static constexpr std::int32_t buttonLeft = 272;
  static constexpr std::int32_t buttonRight = 273;
  static constexpr std::int32_t buttonMiddle = 274;

  // The calls for `actions`, in order; keeps the keyboard state current.
  std::vector<PortalInputCall> map(const std::vector<XAction> &actions);

  // What is held and locked now, as the translator reads it before a batch.
  XKeyboardState keyboardState() const;

  // Forgets everything held (a new session).
  void reset();

 private:
  std::set<unsigned int> heldKeys_;  // X key codes of held modifiers
  bool capsLock_ = false;
  bool numLock_ = false;
};

}  // namespace farhand::platform
