// What the remote-screen view reads of a session and where its pointer input goes: the role, the
// host's display as announced, the host's cursor shape, the remote video track of the current peer
// connection, the session it belongs to and the session's remote input sender.
//
// The application implements it over its session coordinator (each getter reads the coordinator's
// published value) and emits changed() whenever one of those values may have changed; the view
// then reads them all again. Main thread. The view holds it weakly: destroying it detaches the
// view from its track and drops further pointer input.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Capture/CursorShape.h"
#include "FarHandCore/Input/RemoteInputSender.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Transport/RemoteVideoTrack.h"
#include "TolvaneCore/SessionRole.h"

namespace farhand {

class RemoteScreenSession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual TolvaneCore::SessionRole role() const = 0;
  // The host's screen from its "display_info"; none before the first one.
  virtual std::optional<DisplayInfoPayload> remoteDisplay() const = 0;
  virtual CursorShape remoteCursorShape() const = 0;
  // The remote video track of the current peer connection; null without one.
  virtual std::shared_ptr<RemoteVideoTrack> remoteVideoTrack() const = 0;
  // The session the peer connection serves, the same through its ICE restarts; none without one.
  virtual std::optional<std::string> sessionID() const = 0;
  // The sender pointer events go to, in the controller role only.
  virtual RemoteInputSender &inputSender() = 0;

 signals:
  void changed();
};

}  // namespace farhand
