// What travels over a live session's data channels: the opening messages when "ctrl" opens, input
// injected on the host, input, keys and gestures sent by the controller, clipboard text both ways,
// cursor shapes, quality, display information, round trips and the remote video's arrival.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// coordinator hands it the peer session's callbacks of the current peer only.
#pragma once

#include <cstdint>
#include <string>

#include "FarHandCore/Input/GestureName.h"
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

  void didOpenDataChannel(PeerSession &session, const std::string &label);
  void didReceiveRemoteVideo(PeerSession &session);
  void didReceiveCtrl(PeerSession &session, const Envelope &envelope);
  void didReceiveMouseMove(PeerSession &session, const MouseMovePayload &payload);
  void didMeasureRoundTrip(PeerSession &session, double seconds);
  void didReceiveDisplayInfo(PeerSession &session, const DisplayInfoPayload &info);

  // Releases everything held locally: the injector's held input is posted as releases (counted and
  // reported as "input_reset" when there were any) and the sender's held sets are emptied.
  void applyLocalInputReset();

  void setQuality(QualityWireMode mode);
  void sendKey(bool down, std::uint16_t keycode, KeyModifiers modifiers);
  void sendGesture(GestureName name);
  void sendPointer(const RemotePointerEvent &event);
  void releaseRemoteInput();

 private:
  SessionCoordinator &coordinator_;
};

}  // namespace farhand
