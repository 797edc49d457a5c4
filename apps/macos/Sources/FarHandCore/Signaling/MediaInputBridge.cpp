#include "FarHandCore/Signaling/MediaInputBridge.h"

#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

void MediaInputBridge::didOpenDataChannel(PeerSession &, const std::string &) {}

void MediaInputBridge::didReceiveRemoteVideo(PeerSession &) {}

void MediaInputBridge::didReceiveCtrl(PeerSession &, const Envelope &) {}

void MediaInputBridge::didReceiveMouseMove(PeerSession &, const MouseMovePayload &) {}

void MediaInputBridge::didMeasureRoundTrip(PeerSession &, double seconds) {
  coordinator_.setLastRoundTrip(seconds);
  coordinator_.report(coordinator_event::RoundTrip{seconds});
}

void MediaInputBridge::didReceiveDisplayInfo(PeerSession &, const DisplayInfoPayload &info) {
  coordinator_.setRemoteDisplay(info);
}

void MediaInputBridge::applyLocalInputReset() {
  auto &c = coordinator_;
  const auto releases = c.injector_.reset();
  c.input_.forgetHeldState();
  if (releases.empty()) return;
  c.eventSink_->post(releases);
  c.eventSink_->resetPostingState();
  const auto count = static_cast<int>(releases.size());
  c.addInjectedEvents(count);
  c.report(coordinator_event::InputApplied{"input_reset", count});
}

void MediaInputBridge::setQuality(QualityWireMode mode) { coordinator_.setQualityMode(mode); }

void MediaInputBridge::sendKey(bool down, std::uint16_t keycode, KeyModifiers modifiers) {
  coordinator_.input_.key(down, keycode, modifiers);
}

void MediaInputBridge::sendGesture(GestureName name) { coordinator_.input_.gesture(name); }

void MediaInputBridge::sendPointer(const RemotePointerEvent &event) { coordinator_.input_.handle(event); }

void MediaInputBridge::releaseRemoteInput() { coordinator_.input_.releaseHeld(); }

}  // namespace farhand
