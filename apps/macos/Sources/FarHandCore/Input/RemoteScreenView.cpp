/*
 * Joins a session to the screen widget in two directions. State is pulled: any change makes
 * updateFromSession() read the session again and push all values into the screen, whose setters
 * and attach() mostly ignore what is unchanged. Input is pushed: the callbacks set in bind() pass
 * pointer events to the session's sender while the role is controller.
 */
#include "FarHandCore/Input/RemoteScreenView.h"

#include <QVBoxLayout>

#include "FarHandCore/Input/CoordinatorRemoteScreenSession.h"

namespace farhand {

RemoteScreenView::RemoteScreenView(SessionCoordinator *session, bool capturingKeyboard,
                                   LocalControlRegions localControlRegions, VideoSizeChange onVideoSizeChange,
                                   PointerSample onPointerSample, QWidget *parent)
    : RemoteScreenView(new CoordinatorRemoteScreenSession(session), capturingKeyboard, std::move(localControlRegions),
                       std::move(onVideoSizeChange), std::move(onPointerSample), parent) {
  // The adapter made above becomes a child, so it lives until after the destructor body. A session
  // passed to the other constructor stays with its caller.
  session_->setParent(this);
}

RemoteScreenView::RemoteScreenView(RemoteScreenSession *session, bool capturingKeyboard,
                                   LocalControlRegions localControlRegions, VideoSizeChange onVideoSizeChange,
                                   PointerSample onPointerSample, QWidget *parent)
    : QWidget(parent),
      session_(session),
      capturingKeyboard_(capturingKeyboard),
      localControlRegions_(std::move(localControlRegions)),
      onVideoSizeChange_(std::move(onVideoSizeChange)),
      onPointerSample_(std::move(onPointerSample)),
      screen_(new RemoteScreenNSView(this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(screen_);
  // Bound before the first update, so anything that update triggers already reaches the callbacks.
  bind();
  if (session_) connect(session_.data(), &RemoteScreenSession::changed, this, &RemoteScreenView::updateFromSession);
  updateFromSession();
}

RemoteScreenView::~RemoteScreenView() {
  // Runs while the callbacks are still bound: giving up the pointer can still make the sender
  // release what the host holds down.
  screen_->relinquishPointer();
  screen_->attach(nullptr);
  // The screen outlives this body briefly (Qt deletes children afterwards): nothing may reach
  // this widget from it any more.
  screen_->onPointerSample = nullptr;
  screen_->onVideoSizeChange = nullptr;
  screen_->onPointerEvent = nullptr;
  screen_->onCaptureOwnerChange = nullptr;
}

void RemoteScreenView::setCapturingKeyboard(bool capturing) {
  capturingKeyboard_ = capturing;
  updateFromSession();
}

void RemoteScreenView::setLocalControlRegions(LocalControlRegions regions) {
  localControlRegions_ = std::move(regions);
  updateFromSession();
}

// Bound once: the callbacks read the session and this widget's callbacks when they run, so an
// update never replaces a callback that may be running (a pointer event can make the session
// report a change, and the update runs inside that report).
void RemoteScreenView::bind() {
  screen_->onPointerSample = [this](const RemotePointerSample &sample, PointerEventKind kind) {
    if (onPointerSample_) onPointerSample_(sample, kind);
  };
  screen_->onVideoSizeChange = [this](QSizeF size) {
    if (onVideoSizeChange_) onVideoSizeChange_(size);
  };
  screen_->onPointerEvent = [this](const RemotePointerEvent &event) {
    if (isController()) session_->inputSender().handle(event);
  };
  screen_->onCaptureOwnerChange = [this](CursorOwner owner) {
    // Releases held keys as well as buttons, with one message, and sends nothing when nothing is
    // held.
    if (owner == CursorOwner::local && isController()) session_->inputSender().releaseHeld();
  };
}

bool RemoteScreenView::isController() const {
  return session_ && session_->role() == TolvaneCore::SessionRole::Controller;
}

void RemoteScreenView::updateFromSession() {
  screen_->setCapturingKeyboard(capturingKeyboard_);
  if (!session_) {
    screen_->setLocalControlRegions(localControlRegions_);
    screen_->attach(nullptr);
    return;
  }
  // Without an announced display the last known size stays in place.
  if (const std::optional<DisplayInfoPayload> display = session_->remoteDisplay()) {
    screen_->setRemoteDisplaySize(QSizeF(static_cast<double>(display->w), static_cast<double>(display->h)));
  }
  screen_->setCursorShape(session_->remoteCursorShape());
  screen_->setLocalControlRegions(localControlRegions_);
  const std::shared_ptr<RemoteVideoTrack> track = session_->remoteVideoTrack();
  const std::optional<std::string> sessionID = session_->sessionID();
  // The first test matters: two absent IDs compare equal and would pass for the same session.
  const bool sameSession = sessionID && sessionID == pictureSessionID_;
  screen_->attach(
      track, sameSession ? RemoteScreenNSView::TrackSource::sameSession : RemoteScreenNSView::TrackSource::newSession);
  // Recorded when a track arrives or the session is gone. Session A's first track stores A; during
  // its restart the track is null but the ID still matches, so the picture stays. A session B
  // without a track starts over and leaves A stored until B's first track.
  if (track || !sessionID) pictureSessionID_ = sessionID;
}

}  // namespace farhand
