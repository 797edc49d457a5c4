/*
 * Plays translated X input actions into the portal session. execute() and keyboardState() both
 * call followSession() first, so modifiers held in an earlier stream do not leak into a new one.
 * The session is held by a guarded pointer, and once it is gone input is dropped and the bounds
 * are empty.
 */
#include "Platform/Wayland/PortalInputDevice.h"

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {

PortalInputDevice::PortalInputDevice(PortalSession &session) : session_(&session) {}

void PortalInputDevice::followSession() {
  // A new session (another stream) knows nothing of what the previous one held.
  const auto stream = session_ ? session_->stream() : std::nullopt;
  // Zero stands for no stream. Going from node 42 to none and then to 57 resets the mapping twice;
  // staying on 42 keeps it.
  const std::uint32_t node = stream ? stream->node : 0;
  if (node != seenNode_) {
    mapping_.reset();
    seenNode_ = node;
  }
}

bool PortalInputDevice::trusted() {
  MainThreadCheck::require();
  if (!session_ || !session_->isStarted()) return false;
  const std::uint32_t wanted = PortalSession::keyboardDevice | PortalSession::pointerDevice;
  // Both bits must be present: a session granted only the pointer is not trusted.
  return (session_->devices() & wanted) == wanted;
}

XKeyboardState PortalInputDevice::keyboardState() {
  MainThreadCheck::require();
  followSession();
  return mapping_.keyboardState();
}

DisplayRect PortalInputDevice::streamBounds(const PortalSession &session) {
  const auto stream = session.stream();
  if (!stream) return {};
  return DisplayRect{0, 0, double(stream->width), double(stream->height)};
}

DisplayRect PortalInputDevice::targetBounds() {
  MainThreadCheck::require();
  return session_ ? streamBounds(*session_) : DisplayRect{};
}

void PortalInputDevice::execute(const std::vector<XAction> &actions) {
  MainThreadCheck::require();
  if (!session_) return;
  followSession();
  // The mapping updates its held keys while it converts, so each batch must pass through it once
  // and in order.
  for (const PortalInputCall &call : mapping_.map(actions)) {
    switch (call.kind) {
      case PortalInputCall::Kind::motion:
        session_->notifyPointerMotionAbsolute(call.x, call.y);
        break;
      case PortalInputCall::Kind::button:
        session_->notifyPointerButton(call.code, call.pressed);
        break;
      case PortalInputCall::Kind::axis:
        // For an axis call, code carries the signed step count, not a key or button.
        session_->notifyPointerAxisDiscrete(call.axis, call.code);
        break;
      case PortalInputCall::Kind::key:
        session_->notifyKeyboardKeycode(call.code, call.pressed);
        break;
    }
  }
}

}  // namespace farhand::platform
