// The remote-screen view's session over a SessionCoordinator: its role, the host's display and
// cursor shape as the coordinator publishes them, the remote video track of its current peer
// connection, the session's ID and its input sender. changed() goes out after every change of any published
// property, as the view re-reads everything on each.
//
// Main thread. Holds the coordinator weakly; once the coordinator is gone this object reports a
// change and then answers as a host with nothing to show (no display, no track), so the view
// detaches and sends nothing. Its own sender stands in for the coordinator's then; nothing uses it.
#pragma once

#include <QPointer>

#include "FarHandCore/Input/RemoteScreenSession.h"

namespace farhand {

class SessionCoordinator;

class CoordinatorRemoteScreenSession : public RemoteScreenSession {
  Q_OBJECT

 public:
  explicit CoordinatorRemoteScreenSession(SessionCoordinator *coordinator, QObject *parent = nullptr);

  TolvaneCore::SessionRole role() const override;
  std::optional<DisplayInfoPayload> remoteDisplay() const override;
  CursorShape remoteCursorShape() const override;
  std::shared_ptr<RemoteVideoTrack> remoteVideoTrack() const override;
  std::optional<std::string> sessionID() const override;
  RemoteInputSender &inputSender() override;

 private:
  QPointer<SessionCoordinator> coordinator_;
  RemoteInputSender detachedSender_;
};

}  // namespace farhand
