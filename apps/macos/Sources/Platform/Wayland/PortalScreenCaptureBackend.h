// ScreenCaptureBackend over the desktop portal, for a Wayland session: the screen of a
// PortalSession (shared with the input side), received from PipeWire into a latest-frame slot.
//
// Main thread. The portal asks the user (the system's dialog) before anything can be read, which
// takes longer than a capture start may block: while the session is not started, the backend
// answers a placeholder area, and opening a grabber starts the session and is refused as not
// permitted, so the capture start fails as "not permitted" and the host retries (every 3 s) until
// screenReadable() is true. A refusal in the dialog is not asked again by the same backend.
// Once started: the main area is the stream's size (from its first frame, else what the portal
// said), a grabber reads the slot, and a size change or the end of the session counts as a
// display change; a closed session makes every grab fail as a lost connection (the capture then
// stops with that failure) and the backend answers no display from then on, never asking again.
// The backend holds the portal session while it exists; a session nobody holds closes itself
// shortly after.
#pragma once

#include <QPointer>
#include <memory>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"
#include "Platform/Wayland/PipeWireScreenStream.h"
#include "Platform/Wayland/PortalSession.h"

namespace farhand::platform {

class PortalScreenCaptureBackend : public ScreenCaptureBackend {
  Q_OBJECT

 public:
  PortalScreenCaptureBackend(PortalSession &session, PortalSession::Kind kind, QObject *parent = nullptr);
  ~PortalScreenCaptureBackend() override;

  std::optional<CaptureArea> mainArea() override;
  GrabberOpening openGrabber() override;
  void watchDisplays(bool watch) override;

  // Whether the screen can be read now: the session has started. Never prompts.
  static bool screenReadable(const PortalSession &session) { return session.isStarted(); }

 private:
  void ensureSession();
  bool ensureStream();

  QPointer<PortalSession> session_;
  PortalSession::Kind kind_;
  std::unique_ptr<PipeWireScreenStream> stream_;
  std::uint32_t streamNode_ = 0;
  bool watching_ = false;
  bool askedOnce_ = false;
  bool sessionEnded_ = false;  // the started session this backend read was closed
};

}  // namespace farhand::platform
