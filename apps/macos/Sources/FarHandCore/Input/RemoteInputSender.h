// Turns the controller's pointer events, captured keys and chosen gestures into outbound input,
// and remembers which buttons and keys this controller holds down on the host so that one
// "input_reset" can release them all.
//
// Main thread only, checked at every entry.
// Sends nothing itself: every message goes synchronously, in order, to the
// callback the session coordinator sets. With no callback the held sets still change. While
// disabled, pointer, key, gesture and clipboard calls do nothing at all; reset(), releaseHeld()
// and forgetHeldState() work in every state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "FarHandCore/Input/ClipboardTextPayload.h"
#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/MouseButton.h"
#include "FarHandCore/Input/OutboundInput.h"
#include "FarHandCore/Input/RemotePointerEvent.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

class RemoteInputSender {
 public:
  using Send = std::function<void(const OutboundInput &)>;

  void setSend(Send send) {
    MainThreadCheck::require();
    send_ = std::move(send);
  }
  bool hasSend() const { return static_cast<bool>(send_); }

  bool isEnabled() const { return isEnabled_; }
  // Going from enabled to disabled empties both held sets without a message.
  void setEnabled(bool enabled);

  const std::set<MouseButton> &heldButtons() const { return heldButtons_; }
  const std::set<std::uint16_t> &heldKeycodes() const { return heldKeycodes_; }

  // Uses the sample's normalised position only. A zero-delta scroll is dropped unless it ends
  // the gesture.
  void handle(const RemotePointerEvent &event);
  // A key-up is sent also for a key this controller does not hold.
  void key(bool down, std::uint16_t keycode, KeyModifiers modifiers, std::optional<std::string> chars = std::nullopt);
  void gesture(GestureName name);
  void clipboard(const ClipboardTextPayload &payload);

  // Empties both held sets and sends one "input_reset", whether or not anything was held.
  void reset();
  // Releases what is held with one "input_reset"; false, and nothing sent, when nothing is held.
  bool releaseHeld();
  // Empties both held sets and sends nothing (the host already released everything).
  void forgetHeldState();

 private:
  void dispatch(OutboundInput::Case value);
  void clearHeld();

  Send send_;
  bool isEnabled_ = true;
  std::set<MouseButton> heldButtons_;
  std::set<std::uint16_t> heldKeycodes_;
};

}  // namespace farhand
