#include "Platform/X11/XInputTranslator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "FarHandCore/Input/VirtualKey.h"
#include "Platform/X11/XKeyTable.h"

namespace farhand::platform {
namespace {

using Kind = InjectedEvent::MouseEvent::Kind;

// The key pressed for a modifier bit X does not have down.
constexpr std::array<std::pair<std::int64_t, unsigned int>, 4> kRepresentativeKeys{{
    {KeyModifiers::control, XModifierKeys::controlLeft},
    {KeyModifiers::option, XModifierKeys::altLeft},
    {KeyModifiers::shift, XModifierKeys::shiftLeft},
    {KeyModifiers::command, XModifierKeys::superLeft},
}};

unsigned int xButton(MouseButton button) {
  switch (button) {
    case MouseButton::left:
      return 1;
    case MouseButton::middle:
      return 2;
    case MouseButton::right:
      return 3;
  }
  return 1;
}

// A normalised 1 lands one pixel past the edge: floor, then keep inside the rectangle.
int toPixel(double value, double origin, double extent) {
  const double first = std::floor(origin);
  const double last = std::max(first, std::floor(origin + extent) - 1);
  if (!std::isfinite(value)) return static_cast<int>(first);
  return static_cast<int>(std::clamp(std::floor(value), first, last));
}

// Whether withModifiers() looks at the state for `flags`.
bool holdsRepresentedModifier(KeyModifiers flags) {
  return std::any_of(kRepresentativeKeys.begin(), kRepresentativeKeys.end(),
                     [&](const auto &entry) { return flags.contains(entry.first); });
}

// Presses the modifiers `flags` holds that X lacks, runs `body`, then releases them in reverse.
template <typename Body>
void withModifiers(KeyModifiers flags, const XKeyboardState &state, std::vector<XAction> &out, Body body) {
  std::vector<unsigned int> pressed;
  for (const auto &[bit, key] : kRepresentativeKeys) {
    if (flags.contains(bit) && !state.modifiers.contains(bit)) {
      out.push_back(XAction::key(key, true));
      pressed.push_back(key);
    }
  }
  body();
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
    out.push_back(XAction::key(*it, false));
}

// Wheel clicks for one axis: whole steps of the accumulated delta; the rest waits for more. A
// change of direction drops what was left over.
int wheelClicks(double delta, double &remainder) {
  if (delta == 0) return 0;
  if ((delta > 0) != (remainder > 0) && remainder != 0) remainder = 0;
  remainder += delta;
  const double steps = std::trunc(remainder / XInputTranslator::kPixelsPerWheelClick);
  remainder -= steps * XInputTranslator::kPixelsPerWheelClick;
  return static_cast<int>(steps);
}

}  // namespace

XInputTranslator::Translation XInputTranslator::translate(const InjectedEvent &event, XKeyboardState &state,
                                                          const DisplayRect &target) {
  Translation result;
  if (const auto *m = std::get_if<InjectedEvent::MouseEvent>(&event.value)) {
    withModifiers(m->flags, state, result.actions, [&] { mouse(*m, target, result.actions); });
    result.handled = true;
  } else if (const auto *s = std::get_if<InjectedEvent::ScrollEvent>(&event.value)) {
    if (std::isfinite(s->dx) && std::isfinite(s->dy)) {
      withModifiers(s->flags, state, result.actions, [&] { scroll(*s, result.actions); });
      result.handled = true;
    }
  } else if (const auto *k = std::get_if<InjectedEvent::Key>(&event.value)) {
    result.handled = key(*k, state, result.actions);
  } else if (const auto *f = std::get_if<InjectedEvent::FlagsChanged>(&event.value)) {
    result.handled = flagsChanged(*f, state, result.actions);
  }
  return result;
}

bool XInputTranslator::needsKeyboardState(const InjectedEvent &event) {
  if (const auto *m = std::get_if<InjectedEvent::MouseEvent>(&event.value)) return holdsRepresentedModifier(m->flags);
  if (const auto *s = std::get_if<InjectedEvent::ScrollEvent>(&event.value)) return holdsRepresentedModifier(s->flags);
  if (const auto *k = std::get_if<InjectedEvent::Key>(&event.value))
    return holdsRepresentedModifier(k->flags) || isKeypadNumber(k->keycode);
  // A flags change reads (Caps Lock) or writes the state.
  return std::holds_alternative<InjectedEvent::FlagsChanged>(event.value);
}

void XInputTranslator::mouse(const InjectedEvent::MouseEvent &event, const DisplayRect &target,
                             std::vector<XAction> &out) {
  out.push_back(
      XAction::motion(toPixel(event.point.x, target.x, target.width), toPixel(event.point.y, target.y, target.height)));
  if (event.kind == Kind::down) out.push_back(XAction::button(xButton(event.button), true));
  if (event.kind == Kind::up) out.push_back(XAction::button(xButton(event.button), false));
}

void XInputTranslator::scroll(const InjectedEvent::ScrollEvent &event, std::vector<XAction> &out) {
  // Positive deltas scroll up and left: buttons 4 (up), 5 (down), 6 (left), 7 (right). Phases have
  // no X form; momentum deltas still scroll.
  auto emit = [&out](int clicks, unsigned int positive, unsigned int negative) {
    const unsigned int button = clicks > 0 ? positive : negative;
    for (int i = 0; i < std::abs(clicks); ++i) {
      out.push_back(XAction::button(button, true));
      out.push_back(XAction::button(button, false));
    }
  };
  emit(wheelClicks(event.dy, remainderY_), 4, 5);
  emit(wheelClicks(event.dx, remainderX_), 6, 7);
}

bool XInputTranslator::key(const InjectedEvent::Key &event, XKeyboardState &state, std::vector<XAction> &out) {
  const auto xKey = xKeycodeForVirtualKey(event.keycode);
  if (!xKey) return false;
  if (isKeypadNumber(event.keycode) && !state.numLock) {
    out.push_back(XAction::key(XModifierKeys::numLock, true));
    out.push_back(XAction::key(XModifierKeys::numLock, false));
    state.numLock = true;
  }
  withModifiers(event.flags, state, out, [&] {
    if (event.down) {
      // Repeats come from the controller; the server must not add its own.
      out.push_back(XAction::autoRepeat(*xKey, false));
      keysWithoutRepeat_.insert(*xKey);
      out.push_back(XAction::key(*xKey, true));
    } else {
      out.push_back(XAction::key(*xKey, false));
      if (keysWithoutRepeat_.erase(*xKey) != 0) out.push_back(XAction::autoRepeat(*xKey, true));
    }
  });
  return true;
}

bool XInputTranslator::flagsChanged(const InjectedEvent::FlagsChanged &event, XKeyboardState &state,
                                    std::vector<XAction> &out) {
  if (event.keycode == VirtualKey::capsLock) {
    // Caps Lock is a toggle in X: tap it only when the lock differs from what the flags ask.
    const bool wanted = event.flags.contains(KeyModifiers::capsLock);
    if (state.modifiers.contains(KeyModifiers::capsLock) != wanted) {
      out.push_back(XAction::key(XModifierKeys::capsLock, true));
      out.push_back(XAction::key(XModifierKeys::capsLock, false));
      state.modifiers.rawValue ^= KeyModifiers::capsLock;
    }
    return true;
  }
  const auto xKey = xKeycodeForVirtualKey(event.keycode);
  if (!xKey || !VirtualKey::isModifier(event.keycode)) return false;  // function has no X key
  const auto bit = VirtualKey::modifier(event.keycode).rawValue;
  const bool press = event.flags.contains(bit);
  out.push_back(XAction::key(*xKey, press));
  if (press) {
    state.modifiers.rawValue |= bit;
  } else {
    state.modifiers.rawValue &= ~bit;
  }
  return true;
}

std::vector<XAction> XInputTranslator::reset() {
  std::vector<XAction> out;
  for (auto key : keysWithoutRepeat_)
    out.push_back(XAction::autoRepeat(key, true));
  keysWithoutRepeat_.clear();
  remainderX_ = 0;
  remainderY_ = 0;
  return out;
}

}  // namespace farhand::platform
