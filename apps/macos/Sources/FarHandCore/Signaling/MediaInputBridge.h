// What travels over a live session's data channels: the opening messages when "ctrl" opens, input
// injected on the host, input, keys and gestures sent by the controller, clipboard text both ways,
// cursor shapes, quality, display information, round trips and the remote video's arrival.
//
// A stage of SessionCoordinator, built with it and living as long as it.
// Main thread only, checked at every entry. It owns
// the host's input injector and where input lands, and reaches the rest of the session through
// Coordinator below (the published values, the clipboard, the input sender, the cursor observer
// and the event sink stay the coordinator's). The coordinator hands it the peer session's
// callbacks of the current peer only.
//
// Role decides almost everything: a host injects input, sends its display size and cursor shape
// and applies quality; a controller sends input and its quality choice and shows the host's cursor
// shape and display size. A "ctrl" message whose payload does not decode is ignored without a log
// line; sends that fail because "ctrl" is not open yet are dropped, since its opening repeats them.
#pragma once

#include <qcoro/qcorotask.h>

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Capture/CursorShape.h"
#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Input/InjectedEvent.h"
#include "FarHandCore/Input/InputDisplayTarget.h"
#include "FarHandCore/Input/InputInjector.h"
#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/RemotePointerEvent.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/QualityProfile.h"
#include "FarHandCore/Transport/QualityWireMode.h"
#include "TolvaneCore/SessionRole.h"

namespace farhand {

class ClipboardMonitor;
class CoordinatorClock;
class InputEventSink;
class PeerSession;
class RemoteInputSender;
class RemoteVideoTrack;
class SystemCursorObserver;

class MediaInputBridge {
 public:
  // What the stage reads of its session and may ask of it. SessionCoordinator implements it; every
  // call comes on the main thread.
  class Coordinator {
   public:
    virtual ~Coordinator() = default;

    virtual TolvaneCore::SessionRole role() const = 0;
    virtual QualityWireMode qualityMode() const = 0;
    // The host's captured size, once capture has reported one.
    virtual const std::optional<DisplayInfoPayload> &localDisplay() const = 0;
    virtual bool hasRemoteVideo() const = 0;
    virtual bool clipboardSyncEnabled() const = 0;
    // The session's peer connection, if one exists.
    virtual PeerSession *peer() const = 0;
    virtual CoordinatorClock &clock() = 0;
    // The parts the coordinator holds for its whole life: the clipboard (none without one), the
    // controller's input sender, the host's cursor observer and where injected events are posted.
    virtual ClipboardMonitor *clipboard() = 0;
    virtual RemoteInputSender &input() = 0;
    virtual SystemCursorObserver &cursorObserver() = 0;
    virtual InputEventSink &eventSink() = 0;

    // Publish.
    virtual void setDataChannelsOpen(bool value) = 0;
    virtual void setHasRemoteVideo(bool value) = 0;
    virtual void setRemoteCursorShape(CursorShape value) = 0;
    virtual void addInjectedEvents(qint64 count) = 0;
    virtual void setLastRoundTrip(std::optional<double> value) = 0;
    virtual void setRemoteDisplay(std::optional<DisplayInfoPayload> value) = 0;
    virtual void setQualityMode(QualityWireMode value) = 0;
    virtual void report(CoordinatorEvent event) = 0;
    // A host's screen source follows the quality profile.
    virtual void applyCaptureProfile(const QualityProfile &profile) = 0;
    // Feeds the peer's "session_close" to the machine and performs the actions it returns.
    virtual QCoro::Task<> feedSessionClose(std::string reason) = 0;
  };

  // Input lands in `target` until `currentTarget` (read before each injected message) answers a
  // valid one; without `currentTarget` the target stays as it is.
  MediaInputBridge(Coordinator &coordinator, InputDisplayTarget target,
                   std::function<InputDisplayTarget()> currentTarget = {});
  MediaInputBridge(const MediaInputBridge &) = delete;
  MediaInputBridge &operator=(const MediaInputBridge &) = delete;
  ~MediaInputBridge() {
    MainThreadCheck::require();
    alive_.end();
  }

  // When "ctrl" opens: the controller's sender is enabled and it sends "quality"; the host sends
  // "display_info" (once capture has reported a size) and its cursor shape.
  void didOpenDataChannel(PeerSession &session, const std::string &label);
  // Publishes and reports the remote video when its presence changed, and when a restarted
  // connection brings a track other than the one published (the flag drops and rises again).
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

  const InputInjector &injector() const { return injector_; }

 private:
  friend class SessionCoordinatorProbe;  // tests

  // Feeds the peer's "session_close" to the machine from a task of its own.
  QCoro::Task<> closeLocally(std::string reason);
  void applyInput(const Envelope &envelope);
  void applyClipboard(const Envelope &envelope);
  // Reads where input lands now (the coordinator's display-target seam) into the injector.
  void refreshDisplayTarget();
  // Posts, counts and reports the events of one input message (also when there are none).
  void deliver(const std::vector<InjectedEvent> &events, const std::string &type);

  // False from the first line of the destructor on; tasks check it after every wait.
  LifetimeGuard alive_;
  Coordinator &coordinator_;
  InputInjector injector_;
  std::function<InputDisplayTarget()> currentDisplayTarget_;
  // The remote track last published; a different one while the flag stands is a restart's.
  std::weak_ptr<RemoteVideoTrack> publishedTrack_;
};

}  // namespace farhand
