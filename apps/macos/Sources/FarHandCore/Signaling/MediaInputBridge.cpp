#include "FarHandCore/Signaling/MediaInputBridge.h"

#include "FarHandCore/Capture/CursorShapePayload.h"
#include "FarHandCore/Input/ClipboardMonitor.h"
#include "FarHandCore/Input/ClipboardTextPayload.h"
#include "FarHandCore/Input/GesturePayload.h"
#include "FarHandCore/Input/InputEventSink.h"
#include "FarHandCore/Input/RemoteInputSender.h"
#include "FarHandCore/Input/SystemCursorObserver.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/SessionClosePayload.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/QualityPayload.h"

namespace farhand {

namespace {

using TolvaneCore::SessionRole;

}  // namespace

MediaInputBridge::MediaInputBridge(Coordinator &coordinator, InputDisplayTarget target,
                                   std::function<InputDisplayTarget()> currentTarget)
    : coordinator_(coordinator),
      injector_(target),
      currentDisplayTarget_(currentTarget ? std::move(currentTarget)
                                          : std::function<InputDisplayTarget()>([] { return InputDisplayTarget{}; })) {
  MainThreadCheck::require();
}

void MediaInputBridge::didOpenDataChannel(PeerSession &session, const std::string &label) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const bool allOpen = session.ctrlOpen() && session.hiOpen();
  c.setDataChannelsOpen(allOpen);
  c.report(coordinator_event::DataChannel{label, allOpen});
  if (label != CtrlType::ctrlChannel) return;

  if (auto *clipboard = c.clipboard()) {
    clipboard->setEnabled(c.clipboardSyncEnabled());
    clipboard->start();
  }
  const bool controller = c.role() == SessionRole::Controller;
  c.input().setEnabled(controller);
  if (controller) {
    if (const auto notSent = session.sendQuality(c.qualityMode())) PeerSession::logNotSent(CtrlType::quality, *notSent);
    return;
  }
  if (const auto &display = c.localDisplay()) {
    if (const auto notSent = session.sendDisplayInfo(*display))
      PeerSession::logNotSent(CtrlType::displayInfo, *notSent);
  }
  // The current shape is reported as a change, and the coordinator sends it as "cursor_shape".
  c.cursorObserver().reset();
  c.cursorObserver().poll(true, SystemCursorObserver::Clock::now());
}

void MediaInputBridge::didReceiveRemoteVideo(PeerSession &session) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const auto &track = session.remoteVideoTrack();
  const bool present = track != nullptr;
  const bool replaced = present && c.hasRemoteVideo() && publishedTrack_.lock() != track;
  publishedTrack_ = track;
  if (replaced) {
    // The fresh connection of an ICE restart brings a track of its own while the flag still stands
    // for the old connection's: the flag drops for a moment, so that everything following it (the
    // window's remote screen, a probe) takes up the new track instead of staying on the dead one.
    c.setHasRemoteVideo(false);
  } else if (present == c.hasRemoteVideo()) {
    return;
  }
  c.setHasRemoteVideo(present);
  c.report(coordinator_event::RemoteVideo{present});
}

void MediaInputBridge::didReceiveCtrl(PeerSession &, const Envelope &envelope) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  applyInput(envelope);
  applyClipboard(envelope);
  const bool host = c.role() == SessionRole::Host;
  if (envelope.type == CtrlType::quality) {
    if (!host) return;
    if (const auto payload = envelope.decodePayload<QualityPayload>()) applyQuality(payload->wireMode());
  } else if (envelope.type == CtrlType::cursorShape) {
    if (host) return;
    if (const auto payload = envelope.decodePayload<CursorShapePayload>()) {
      const auto shape = cursorShapeFromWire(payload->shape);
      c.setRemoteCursorShape(shape);
      c.report(coordinator_event::CursorShapeChanged{shape, false});
    }
  } else if (envelope.type == CtrlType::sessionClose) {
    if (const auto payload = envelope.decodePayload<SessionClosePayload>()) closeLocally(payload->reason);
  }
}

QCoro::Task<> MediaInputBridge::closeLocally(std::string reason) {
  const auto alive = alive_.token();
  // From a task of its own, after the peer connection's callback has returned.
  co_await coordinator_.clock().sleep(std::chrono::nanoseconds(0));
  if (!alive) co_return;
  co_await coordinator_.feedSessionClose(std::move(reason));
}

void MediaInputBridge::applyInput(const Envelope &envelope) {
  auto &c = coordinator_;
  if (c.role() != SessionRole::Host) return;
  refreshDisplayTarget();
  const auto events = injector_.handle(envelope);
  if (!events) return;
  if (envelope.type == CtrlType::gesture) {
    if (const auto payload = envelope.decodePayload<GesturePayload>()) {
      c.report(coordinator_event::Gesture{payload->name});
    }
  }
  deliver(*events, envelope.type);
  // The peer's reset reached the injector: the sink forgets its session state after the releases.
  if (envelope.type == CtrlType::inputReset) c.eventSink().resetPostingState();
}

void MediaInputBridge::refreshDisplayTarget() {
  // Input maps onto the display as it is now; a display that cannot be read keeps the bounds last
  // known, rather than squeezing every point into the origin.
  if (const auto target = currentDisplayTarget_(); target.isValid()) injector_.target = target;
}

void MediaInputBridge::deliver(const std::vector<InjectedEvent> &events, const std::string &type) {
  auto &c = coordinator_;
  if (!events.empty()) {
    c.eventSink().post(events);
    c.addInjectedEvents(static_cast<qint64>(events.size()));
    // The host's cursor shape may have changed under the injected input.
    c.cursorObserver().pollAfterInput();
  }
  c.report(coordinator_event::InputApplied{type, static_cast<int>(events.size())});
}

void MediaInputBridge::applyClipboard(const Envelope &envelope) {
  auto &c = coordinator_;
  if (envelope.type != CtrlType::clipboardText || !c.clipboardSyncEnabled()) return;
  const auto payload = envelope.decodePayload<ClipboardTextPayload>();
  auto *clipboard = c.clipboard();
  if (!payload || !clipboard || !clipboard->isEnabled()) return;
  if (!clipboard->apply(*payload)) return;
  c.report(coordinator_event::Clipboard{true, static_cast<std::int64_t>(payload->text.size())});
}

void MediaInputBridge::didReceiveMouseMove(PeerSession &, const MouseMovePayload &payload) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (c.role() != SessionRole::Host) return;
  refreshDisplayTarget();
  deliver(injector_.mouseMove(payload), std::string(CtrlType::mouseMove));
}

void MediaInputBridge::didMeasureRoundTrip(PeerSession &, double seconds) {
  MainThreadCheck::require();
  coordinator_.setLastRoundTrip(seconds);
  coordinator_.report(coordinator_event::RoundTrip{seconds});
}

void MediaInputBridge::didReceiveDisplayInfo(PeerSession &, const DisplayInfoPayload &info) {
  MainThreadCheck::require();
  coordinator_.setRemoteDisplay(info);
}

void MediaInputBridge::applyLocalInputReset() {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const auto releases = injector_.reset();
  c.input().forgetHeldState();
  // The releases go out first; then the sink forgets what it changed for this session (keys whose
  // auto-repeat it switched off, partial scroll steps), whether or not anything was held.
  if (!releases.empty()) c.eventSink().post(releases);
  c.eventSink().resetPostingState();
  if (releases.empty()) return;
  const auto count = static_cast<int>(releases.size());
  c.addInjectedEvents(count);
  c.report(coordinator_event::InputApplied{std::string(CtrlType::inputReset), count});
}

void MediaInputBridge::applyQuality(QualityWireMode mode) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  c.setQualityMode(mode);
  if (c.role() != SessionRole::Host) return;
  const auto &display = c.localDisplay();
  const int width = display ? static_cast<int>(display->w) : 0;
  const int height = display ? static_cast<int>(display->h) : 0;
  const auto profile = QualityProfile::profile(mode, width, height);
  if (auto *peer = c.peer()) peer->apply(profile);
  // The screen source follows the profile's size and rate; the test picture stays as it is.
  c.applyCaptureProfile(profile);
}

void MediaInputBridge::setQuality(QualityWireMode mode) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  c.setQualityMode(mode);
  if (auto *peer = c.peer(); c.role() == SessionRole::Controller && peer) {
    if (const auto notSent = peer->sendQuality(mode)) PeerSession::logNotSent(CtrlType::quality, *notSent);
  }
}

void MediaInputBridge::sendKey(bool down, std::uint16_t keycode, KeyModifiers modifiers) {
  MainThreadCheck::require();
  if (coordinator_.role() == SessionRole::Controller) coordinator_.input().key(down, keycode, modifiers);
}

void MediaInputBridge::sendGesture(GestureName name) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (c.role() != SessionRole::Controller) return;
  c.input().gesture(name);
  c.report(coordinator_event::Gesture{std::string(wireName(name))});
}

void MediaInputBridge::sendPointer(const RemotePointerEvent &event) {
  MainThreadCheck::require();
  if (coordinator_.role() == SessionRole::Controller) coordinator_.input().handle(event);
}

void MediaInputBridge::releaseRemoteInput() {
  MainThreadCheck::require();
  // False only when nothing was held, and then there is nothing to release.
  if (coordinator_.role() == SessionRole::Controller) (void)coordinator_.input().releaseHeld();
}

}  // namespace farhand
