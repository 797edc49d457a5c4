// What travels over a live session's data channels: the opening messages when "ctrl" opens, input
// injected on the host, input, keys and gestures sent by the controller, clipboard text both ways,
// cursor shapes, quality, display information, round trips and the remote video's arrival.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// coordinator hands it the peer session's callbacks of the current peer only.
//
// Role decides almost everything: a host injects input, sends its display size and cursor shape
// and applies quality; a controller sends input and its quality choice and shows the host's cursor
// shape and display size. A "ctrl" message whose payload does not decode is ignored without a log
// line; sends that fail because "ctrl" is not open yet are dropped, since its opening repeats them.
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Input/InjectedEvent.h"
#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/RemotePointerEvent.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"
#include "FarHandCore/Transport/QualityWireMode.h"

namespace farhand {

class SessionCoordinator;
class PeerSession;

class MediaInputBridge {
 public:
  explicit MediaInputBridge(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
  MediaInputBridge(const MediaInputBridge &) = delete;
  MediaInputBridge &operator=(const MediaInputBridge &) = delete;

  // When "ctrl" opens: the controller's sender is enabled and it sends "quality"; the host sends
  // "display_info" (once capture has reported a size) and its cursor shape.
  void didOpenDataChannel(PeerSession &session, const std::string &label);
  // Publishes and reports the remote video only when its presence changed.
  void didReceiveRemoteVideo(PeerSession &session);
  // Input (host), clipboard text, "quality" (host), "cursor_shape" (controller), "session_close".
  void didReceiveCtrl(PeerSession &session, const Envelope &envelope);
  void didReceiveMouseMove(PeerSession &session, const MouseMovePayload &payload);
  void didMeasureRoundTrip(PeerSession &session, double seconds);
  void didReceiveDisplayInfo(PeerSession &session, const DisplayInfoPayload &info);

  // Releases everything held locally: the injector's held input is posted as releases (counted and
  // reported as "input_reset" when there were any) and the sender's held sets are emptied.
  void applyLocalInputReset();
  // Publishes the mode; a host applies it to the encoder and the screen capture at the current
  // display size.
  void applyQuality(QualityWireMode mode);

  void setQuality(QualityWireMode mode);
  void sendKey(bool down, std::uint16_t keycode, KeyModifiers modifiers);
  void sendGesture(GestureName name);
  void sendPointer(const RemotePointerEvent &event);
  void releaseRemoteInput();

 private:
  // Feeds the peer's "session_close" to the machine from a task of its own.
  QCoro::Task<> closeLocally(std::string reason);
  void applyInput(const Envelope &envelope);
  void applyClipboard(const Envelope &envelope);
  // Reads where input lands now (the coordinator's display-target seam) into the injector.
  void refreshDisplayTarget();
  // Posts, counts and reports the events of one input message (also when there are none).
  void deliver(const std::vector<InjectedEvent> &events, const std::string &type);

  SessionCoordinator &coordinator_;
};

}  // namespace farhand
