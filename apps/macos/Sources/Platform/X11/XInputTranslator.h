// Turns injected events into the X requests that perform them. Makes no X call itself, so every
// rule here is tested without a display; XTestEventSink executes what it returns.
//
// Main thread (owned by one sink). Keeps the little state posting needs across batches: the
// partial scroll steps per axis and the keys whose auto-repeat was switched off while held.
//
// X cannot stamp modifier flags on a synthetic event: a modifier an event's flags hold that X does
// not have down is pressed just before it and released just after. X can only add modifiers this
// way: one that is down but missing from an event's flags stays down for that event.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "FarHandCore/Input/InjectedEvent.h"
#include "FarHandCore/Input/InputDisplayTarget.h"
#include "FarHandCore/Input/ScrollPayload.h"

namespace farhand::platform {

struct XAction {
  enum class Kind { motion, button, key, autoRepeat };
  Kind kind = Kind::motion;
  int x = 0;              // motion: root-window pixel
  int y = 0;              // motion
  unsigned int code = 0;  // button number or X key code
  bool on = false;        // button/key: pressed; autoRepeat: repeat enabled
  bool operator==(const XAction &) const = default;

  static XAction motion(int x, int y) { return {Kind::motion, x, y, 0, false}; }
  static XAction button(unsigned int number, bool press) { return {Kind::button, 0, 0, number, press}; }
  static XAction key(unsigned int keycode, bool press) { return {Kind::key, 0, 0, keycode, press}; }
  static XAction autoRepeat(unsigned int keycode, bool enabled) { return {Kind::autoRepeat, 0, 0, keycode, enabled}; }
};

// What X has down at the start of a batch; the translator keeps it current through the batch.
struct XKeyboardState {
  KeyModifiers modifiers;  // shift, control, option, command held; capsLock = Caps Lock is on
  bool numLock = false;
  bool operator==(const XKeyboardState &) const = default;
};

class XInputTranslator {
 public:
  // Pixel deltas per wheel click (the scroll message's convention).
  static constexpr double kPixelsPerWheelClick = ScrollPayload::pixelsPerWheelClick;

  // The X requests of one event. `handled` tells whether the event has an X form (false for a key
  // with no X key, a launch or a tap switch, which the sink handles itself).
  struct Translation {
    std::vector<XAction> actions;
    bool handled = false;
  };

  Translation translate(const InjectedEvent &event, XKeyboardState &state, const DisplayRect &target);

  // Whether translate() reads or changes the keyboard state for `event`. When it does not (a
  // pointer or scroll event or a key without control, option, shift or command, a key that is no
  // keypad digit, a launch, a tap switch), the state passed is left as it is and does not shape the
  // actions, so the sink need not ask the server for it: a round trip per mouse move saved.
  static bool needsKeyboardState(const InjectedEvent &event);

  // Restores auto-repeat of every key still marked held and forgets partial scroll steps.
  std::vector<XAction> reset();

  const std::set<unsigned int> &keysWithoutRepeat() const { return keysWithoutRepeat_; }

 private:
  void mouse(const InjectedEvent::MouseEvent &event, const DisplayRect &target, std::vector<XAction> &out);
  void scroll(const InjectedEvent::ScrollEvent &event, std::vector<XAction> &out);
  bool key(const InjectedEvent::Key &event, XKeyboardState &state, std::vector<XAction> &out);
  bool flagsChanged(const InjectedEvent::FlagsChanged &event, XKeyboardState &state, std::vector<XAction> &out);

  double remainderX_ = 0;
  double remainderY_ = 0;
  std::set<unsigned int> keysWithoutRepeat_;
};

}  // namespace farhand::platform
