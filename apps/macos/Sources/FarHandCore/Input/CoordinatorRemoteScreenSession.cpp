/*
 * Answers the view's questions by asking the coordinator at the moment of each call, keeping no
 * copy of its state. The constructor wires the coordinator's notifications to changed(), which
 * tells the view to ask again. Each getter checks the weak pointer first and falls back to a fixed
 * answer, so the view can keep calling after the coordinator has gone.
 */
#include "FarHandCore/Input/CoordinatorRemoteScreenSession.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/PeerSession.h"

namespace farhand {

CoordinatorRemoteScreenSession::CoordinatorRemoteScreenSession(SessionCoordinator *coordinator, QObject *parent)
    : RemoteScreenSession(parent), coordinator_(coordinator) {
  detachedSender_.setEnabled(false);
  if (!coordinator) return;
  // Every published property: the peer connection (and with it the track) comes and goes with the
  // phase, the ICE state and the remote-video flag, so the view follows all of them.
  const QMetaMethod changedSignal = QMetaMethod::fromSignal(&RemoteScreenSession::changed);
  const QMetaObject *published = coordinator->metaObject();
  // propertyOffset() skips the properties inherited from base classes, leaving those the
  // coordinator's own class declares. A property added there with a notify signal is followed
  // without a change here.
  for (int index = published->propertyOffset(); index < published->propertyCount(); ++index) {
    const QMetaProperty property = published->property(index);
    if (property.hasNotifySignal()) connect(coordinator, property.notifySignal(), this, changedSignal);
  }
  // Qt clears QPointers before it emits destroyed(), so a view that re-reads in response already
  // gets the fallback answers.
  connect(coordinator, &QObject::destroyed, this, &RemoteScreenSession::changed);
}

TolvaneCore::SessionRole CoordinatorRemoteScreenSession::role() const {
  MainThreadCheck::require();
  return coordinator_ ? coordinator_->role() : TolvaneCore::SessionRole::Host;
}

std::optional<DisplayInfoPayload> CoordinatorRemoteScreenSession::remoteDisplay() const {
  MainThreadCheck::require();
  return coordinator_ ? coordinator_->remoteDisplay() : std::nullopt;
}

CursorShape CoordinatorRemoteScreenSession::remoteCursorShape() const {
  MainThreadCheck::require();
  return coordinator_ ? coordinator_->remoteCursorShape() : CursorShape::arrow;
}

std::shared_ptr<RemoteVideoTrack> CoordinatorRemoteScreenSession::remoteVideoTrack() const {
  MainThreadCheck::require();
  // The peer is looked up on every call because it can be replaced or absent while the coordinator
  // lives on.
  if (!coordinator_ || coordinator_->peer() == nullptr) return nullptr;
  return coordinator_->peer()->remoteVideoTrack();
}

std::optional<std::string> CoordinatorRemoteScreenSession::sessionID() const {
  MainThreadCheck::require();
  return coordinator_ ? coordinator_->sessionID() : std::nullopt;
}

RemoteInputSender &CoordinatorRemoteScreenSession::inputSender() {
  MainThreadCheck::require();
  return coordinator_ ? coordinator_->input() : detachedSender_;
}

}  // namespace farhand
