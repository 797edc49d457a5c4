// The host's translation of the controller's input messages into system events.
//
// Owned by the session coordinator for the life of its role. Main thread only, checked at every entry.
// Each operation checks its payload, updates what the remote user holds down here, and returns the
// events to post in order. An invalid payload gives an empty list and changes nothing (the move
// gate included). Posts nothing itself.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "FarHandCore/Input/ClickPayload.h"
#include "FarHandCore/Input/GesturePayload.h"
#include "FarHandCore/Input/InjectedEvent.h"
#include "FarHandCore/Input/InputDisplayTarget.h"
#include "FarHandCore/Input/KeyPayload.h"
#include "FarHandCore/Input/MouseButtonPayload.h"
#include "FarHandCore/Input/MoveSequenceGate.h"
#include "FarHandCore/Input/ScrollPayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

class InputInjector {
 public:
  using Events = std::vector<InjectedEvent>;

  explicit InputInjector(InputDisplayTarget target) : target(target) { MainThreadCheck::require(); }

  // Read each time a point is computed; the coordinator refreshes it from the main display.
  InputDisplayTarget target;

  const std::set<MouseButton> &heldButtons() const { return heldButtons_; }
  const std::set<std::uint16_t> &heldKeycodes() const { return heldKeycodes_; }
  const std::set<std::uint16_t> &heldModifierKeycodes() const { return heldModifierKeycodes_; }
  DisplayPoint lastPoint() const { return lastPoint_; }

  bool isIdle() const { return heldButtons_.empty() && heldKeycodes_.empty() && heldModifierKeycodes_.empty(); }
  // The modifier state the held modifier keys alone produce.
  KeyModifiers derivedModifiers() const;

  Events mouseMove(const MouseMovePayload &payload);
  Events mouseDown(const MouseButtonPayload &payload);
  Events mouseUp(const MouseButtonPayload &payload);
  Events mouseDrag(const MouseButtonPayload &payload);
  Events click(const ClickPayload &payload);
  Events scroll(const ScrollPayload &payload);
  Events keyDown(const KeyPayload &payload);
  Events keyUp(const KeyPayload &payload);
  Events gesture(const GesturePayload &payload);
  // Releases buttons, then ordinary keys, then modifier keys (each in ascending order) and resets
  // the move gate.
  Events reset();

  // The events of one "ctrl" message: an empty list for an input message that does not decode or
  // is refused; none for a message that is not an input message.
  std::optional<Events> handle(const Envelope &ctrl);

 private:
  std::optional<DisplayPoint> pointerPoint(std::int64_t button, double x, double y) const;

  std::set<MouseButton> heldButtons_;
  std::set<std::uint16_t> heldKeycodes_;
  std::set<std::uint16_t> heldModifierKeycodes_;
  DisplayPoint lastPoint_;
  MoveSequenceGate moveGate_;
};

}  // namespace farhand
