/*
 * Turns control messages into batches of events while tracking which buttons and keys are held.
 * handle() picks the operation by message type; the operation refuses bad input before touching
 * any state, then updates the held sets and builds events whose flags come from the held modifier
 * keys. The last accepted pointer position is kept as well, so that reset() can release buttons
 * there. Batches have to be posted in the order they were returned, because each one assumes the
 * state left by those before it.
 */
#include "FarHandCore/Input/InputInjector.h"

#include "FarHandCore/Input/GestureCatalog.h"
#include "FarHandCore/Input/VirtualKey.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/WireBounds.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {
namespace {

using Kind = InjectedEvent::MouseEvent::Kind;

KeyModifiers unite(KeyModifiers a, KeyModifiers b) { return KeyModifiers::fromRaw(a.rawValue | b.rawValue); }

// The empty list for a payload that does not decode becomes a filled optional in handle(), which
// keeps it distinct from nullopt, the answer for other message types.
template <typename Payload, typename Operation>
InputInjector::Events decodeThen(const Envelope &ctrl, Operation operation) {
  auto decoded = ctrl.decodePayload<Payload>();
  if (!decoded) return {};
  return operation(*decoded);
}

}  // namespace

// Rebuilt from the held keycodes on each call, so with both shift keys down, letting one go still
// leaves the shift bit set here.
KeyModifiers InputInjector::derivedModifiers() const {
  MainThreadCheck::require();
  KeyModifiers flags;
  for (auto keycode : heldModifierKeycodes_)
    flags = unite(flags, VirtualKey::modifier(keycode));
  return flags;
}

// Shared check of the button operations. They dereference payload.mouseButton() without a test of
// their own, relying on the button having passed here. Coordinates out of bounds are refused
// before target.point() could clamp them onto the screen edge.
std::optional<DisplayPoint> InputInjector::pointerPoint(std::int64_t button, double x, double y) const {
  if (!mouseButtonFromWire(button)) return std::nullopt;
  if (!WireBounds::accepts({x, y}, WireBounds::normalizedCoordinate)) return std::nullopt;
  return target.point(x, y);
}

InputInjector::Events InputInjector::mouseMove(const MouseMovePayload &payload) {
  MainThreadCheck::require();
  if (!WireBounds::accepts({payload.x, payload.y}, WireBounds::normalizedCoordinate)) return {};
  // The gate is asked only after the coordinates pass, so a refused move does not use up its
  // sequence number.
  if (!moveGate_.accept(payload.seq)) return {};
  lastPoint_ = target.point(payload.x, payload.y);
  if (heldButtons_.empty()) {
    return {InjectedEvent::mouse({Kind::moved, MouseButton::left, lastPoint_, 0, derivedModifiers()})};
  }
  // A plain move with a button held continues the drag; with several held, the lowest drags.
  return {InjectedEvent::mouse({Kind::dragged, *heldButtons_.begin(), lastPoint_, 1, derivedModifiers()})};
}

InputInjector::Events InputInjector::mouseDown(const MouseButtonPayload &payload) {
  MainThreadCheck::require();
  auto point = pointerPoint(payload.button, payload.x, payload.y);
  if (!point) return {};
  lastPoint_ = *point;
  const auto button = *payload.mouseButton();
  // A repeated press of a held button sends another down event but adds nothing to the set, so one
  // release clears it.
  heldButtons_.insert(button);
  return {InjectedEvent::mouse({Kind::down, button, *point, 1, derivedModifiers()})};
}

InputInjector::Events InputInjector::mouseUp(const MouseButtonPayload &payload) {
  MainThreadCheck::require();
  auto point = pointerPoint(payload.button, payload.x, payload.y);
  if (!point) return {};
  lastPoint_ = *point;
  const auto button = *payload.mouseButton();
  heldButtons_.erase(button);
  return {InjectedEvent::mouse({Kind::up, button, *point, 1, derivedModifiers()})};
}

InputInjector::Events InputInjector::mouseDrag(const MouseButtonPayload &payload) {
  MainThreadCheck::require();
  auto point = pointerPoint(payload.button, payload.x, payload.y);
  if (!point) return {};
  lastPoint_ = *point;
  const auto button = *payload.mouseButton();
  // A drag does not add to the held set. If the button is not held, for example after a reset,
  // only the pointer moves and the click count is 0.
  if (heldButtons_.contains(button)) {
    return {InjectedEvent::mouse({Kind::dragged, button, *point, 1, derivedModifiers()})};
  }
  return {InjectedEvent::mouse({Kind::moved, button, *point, 0, derivedModifiers()})};
}

InputInjector::Events InputInjector::click(const ClickPayload &payload) {
  MainThreadCheck::require();
  auto point = pointerPoint(payload.button, payload.x, payload.y);
  if (!point) return {};
  lastPoint_ = *point;
  const auto button = *payload.mouseButton();
  const auto flags = derivedModifiers();
  Events events;
  // Each pair carries its place in the run: a count of 2 gives down 1, up 1, down 2, up 2.
  // heldButtons_ stays untouched because each press is released within the batch.
  for (std::int64_t n = 1; n <= payload.clampedCount(); ++n) {
    events.push_back(InjectedEvent::mouse({Kind::down, button, *point, n, flags}));
    events.push_back(InjectedEvent::mouse({Kind::up, button, *point, n, flags}));
  }
  return events;
}

InputInjector::Events InputInjector::scroll(const ScrollPayload &payload) {
  MainThreadCheck::require();
  if (!WireBounds::accepts({payload.dx, payload.dy}, WireBounds::scrollDelta)) return {};
  return {InjectedEvent::scroll({payload.dx, payload.dy, payload.scrollPhase(), derivedModifiers()})};
}

InputInjector::Events InputInjector::keyDown(const KeyPayload &payload) {
  MainThreadCheck::require();
  const auto keycode = payload.virtualKey();
  if (!keycode) return {};
  if (VirtualKey::isModifier(*keycode)) {
    // Inserted before the flags are computed, so the event carries the key's own bit even if the
    // payload's modifiers leave it out.
    heldModifierKeycodes_.insert(*keycode);
    return {InjectedEvent::flagsChanged(*keycode, unite(derivedModifiers(), payload.modifiers()))};
  }
  heldKeycodes_.insert(*keycode);
  // The payload's modifier bits go into this event only and are not stored; later events start
  // again from the held keys.
  return {InjectedEvent::key(*keycode, true, unite(derivedModifiers(), payload.modifiers()))};
}

InputInjector::Events InputInjector::keyUp(const KeyPayload &payload) {
  MainThreadCheck::require();
  const auto keycode = payload.virtualKey();
  if (!keycode) return {};
  if (VirtualKey::isModifier(*keycode)) {
    heldModifierKeycodes_.erase(*keycode);
    // The key's own bit goes even while its twin on the other side is still held.
    auto flags = unite(derivedModifiers(), payload.modifiers());
    flags.rawValue &= ~VirtualKey::modifier(*keycode).rawValue;
    return {InjectedEvent::flagsChanged(*keycode, flags)};
  }
  // Erasing a key that is not held does nothing, and the up event is still sent, so a release
  // passes through even without a recorded press.
  heldKeycodes_.erase(*keycode);
  return {InjectedEvent::key(*keycode, false, unite(derivedModifiers(), payload.modifiers()))};
}

InputInjector::Events InputInjector::gesture(const GesturePayload &payload) {
  MainThreadCheck::require();
  const auto name = payload.gesture();
  if (!name) return {};
  return GestureCatalog::events(*name);
}

InputInjector::Events InputInjector::reset() {
  MainThreadCheck::require();
  Events events;
  // Buttons and ordinary keys are released while the modifier keys still count as held, so a
  // shift-drag ends with shift in its flags.
  for (auto button : heldButtons_) {
    events.push_back(InjectedEvent::mouse({Kind::up, button, lastPoint_, 1, derivedModifiers()}));
  }
  heldButtons_.clear();
  for (auto keycode : heldKeycodes_)
    events.push_back(InjectedEvent::key(keycode, false, derivedModifiers()));
  heldKeycodes_.clear();
  while (!heldModifierKeycodes_.empty()) {
    const auto keycode = *heldModifierKeycodes_.begin();
    // Each key leaves the set before its event is built, so the flags show the state after the
    // release. With shift and command held, the first event still carries the other key's bit and
    // the second carries none.
    heldModifierKeycodes_.erase(heldModifierKeycodes_.begin());
    events.push_back(InjectedEvent::flagsChanged(keycode, derivedModifiers()));
  }
  moveGate_.reset();
  return events;
}

// Pointer moves are not dispatched here; they enter through mouseMove(). A reset is the one type
// handled without decoding a payload, so a malformed payload cannot stop the releases.
std::optional<InputInjector::Events> InputInjector::handle(const Envelope &ctrl) {
  MainThreadCheck::require();
  const std::string_view type = ctrl.type;
  if (type == CtrlType::mouseDown) return decodeThen<MouseButtonPayload>(ctrl, [&](auto &p) { return mouseDown(p); });
  if (type == CtrlType::mouseUp) return decodeThen<MouseButtonPayload>(ctrl, [&](auto &p) { return mouseUp(p); });
  if (type == CtrlType::mouseDrag) return decodeThen<MouseButtonPayload>(ctrl, [&](auto &p) { return mouseDrag(p); });
  if (type == CtrlType::click) return decodeThen<ClickPayload>(ctrl, [&](auto &p) { return click(p); });
  if (type == CtrlType::keyDown) return decodeThen<KeyPayload>(ctrl, [&](auto &p) { return keyDown(p); });
  if (type == CtrlType::keyUp) return decodeThen<KeyPayload>(ctrl, [&](auto &p) { return keyUp(p); });
  if (type == CtrlType::scroll) return decodeThen<ScrollPayload>(ctrl, [&](auto &p) { return scroll(p); });
  if (type == CtrlType::gesture) return decodeThen<GesturePayload>(ctrl, [&](auto &p) { return gesture(p); });
  if (type == CtrlType::inputReset) return reset();
  return std::nullopt;
}

}  // namespace farhand
