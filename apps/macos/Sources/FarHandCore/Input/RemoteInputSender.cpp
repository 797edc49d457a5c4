/*
 * Turns local pointer, key, gesture and clipboard events into outbound messages while enabled,
 * passing each to send_ through dispatch(). Pointer and key calls keep the sets of held buttons
 * and keycodes up to date; moves and drags consult the buttons, and releaseHeld() uses both sets
 * to decide whether a reset is due. reset() and releaseHeld() do not look at the enabled flag.
 */
#include "FarHandCore/Input/RemoteInputSender.h"

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

void RemoteInputSender::setEnabled(bool enabled) {
  MainThreadCheck::require();
  // Disabling forgets what is held without sending anything, and releaseHeld() then finds nothing
  // to do. To make the host let go, call releaseHeld() before disabling.
  if (isEnabled_ && !enabled) clearHeld();
  isEnabled_ = enabled;
}

void RemoteInputSender::handle(const RemotePointerEvent &event) {
  MainThreadCheck::require();
  if (!isEnabled_) return;
  const double x = event.sample.normalized.x();
  const double y = event.sample.normalized.y();
  // "The first held button" when several are held: std::set gives the lowest wire number, which
  // is as good as any and stays stable between calls.
  switch (event.kind) {
    case PointerEventKind::move:
      if (heldButtons_.empty()) {
        dispatch(OutboundInput::Move{x, y});
      } else {
        // With left (0) and middle (2) held, a plain move goes out as a left drag.
        dispatch(OutboundInput::Drag{MouseButtonPayload::make(*heldButtons_.begin(), x, y)});
      }
      return;
    case PointerEventKind::down:
      heldButtons_.insert(event.button);
      dispatch(OutboundInput::Down{MouseButtonPayload::make(event.button, x, y)});
      return;
    case PointerEventKind::up:
      // Erasing a button that is not held changes nothing, and the release is sent all the same.
      heldButtons_.erase(event.button);
      dispatch(OutboundInput::Up{MouseButtonPayload::make(event.button, x, y)});
      return;
    case PointerEventKind::drag: {
      MouseButton button = event.button;
      // The event's own button stays if it is held or if none is. A right drag while only left is
      // held goes out as a left drag.
      if (!heldButtons_.contains(button) && !heldButtons_.empty()) button = *heldButtons_.begin();
      dispatch(OutboundInput::Drag{MouseButtonPayload::make(button, x, y)});
      return;
    }
    case PointerEventKind::scroll: {
      const double dx = event.scrollDelta.width();
      const double dy = event.scrollDelta.height();
      // A zero delta moves nothing, but the end phase is still sent because it closes the scroll.
      if (dx == 0 && dy == 0 && event.scrollPhase != ScrollPhase::end) return;
      dispatch(OutboundInput::Scroll{ScrollPayload::make(dx, dy, event.scrollPhase)});
      return;
    }
  }
}

void RemoteInputSender::key(bool down, std::uint16_t keycode, KeyModifiers modifiers,
                            std::optional<std::string> chars) {
  MainThreadCheck::require();
  if (!isEnabled_) return;
  if (down) {
    // Repeated key-downs are not filtered: each one is sent, and a single key-up removes the
    // keycode.
    heldKeycodes_.insert(keycode);
  } else {
    heldKeycodes_.erase(keycode);
  }
  dispatch(OutboundInput::Key{down, KeyPayload::make(keycode, modifiers, std::move(chars))});
}

void RemoteInputSender::gesture(GestureName name) {
  MainThreadCheck::require();
  if (!isEnabled_) return;
  dispatch(OutboundInput::Gesture{GesturePayload{std::string(wireName(name))}});
}

void RemoteInputSender::clipboard(const ClipboardTextPayload &payload) {
  MainThreadCheck::require();
  if (!isEnabled_) return;
  dispatch(OutboundInput::Clipboard{payload});
}

void RemoteInputSender::reset() {
  MainThreadCheck::require();
  clearHeld();
  dispatch(OutboundInput::Reset{});
}

bool RemoteInputSender::releaseHeld() {
  MainThreadCheck::require();
  if (heldButtons_.empty() && heldKeycodes_.empty()) return false;
  // Cleared before the dispatch, so a send_ callback that calls releaseHeld() again gets false
  // instead of sending a second reset.
  clearHeld();
  dispatch(OutboundInput::Reset{});
  return true;
}

void RemoteInputSender::forgetHeldState() {
  MainThreadCheck::require();
  clearHeld();
}

void RemoteInputSender::dispatch(OutboundInput::Case value) {
  // Without a callback the input is dropped, although the held sets have already changed.
  if (send_) send_(OutboundInput{std::move(value)});
}

void RemoteInputSender::clearHeld() {
  heldButtons_.clear();
  heldKeycodes_.clear();
}

}  // namespace farhand
