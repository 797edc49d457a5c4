/*
 * Joins one portal session to the host: it turns the session's state into a sharing status and
 * supplies the coordinator with input and capture built on that session. State changes and system
 * closures are both passed on as screenSharingChanged(), after which sharingStatus() gives the new
 * answer. fillSeams() hands out objects and functions that refer to the session, so this backend
 * has to outlive their use.
 */
#include "Platform/Wayland/PortalDesktopBackend.h"

#include <QPointer>

#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "FarHandCore/Input/UnreadableSystemCursorSource.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/Wayland/PortalInputDevice.h"
#include "Platform/Wayland/PortalScreenCaptureBackend.h"
#include "Platform/X11/XTestEventSink.h"

namespace farhand::platform {

namespace {

// Runs a start to its end; the outcome is read from the session.
QCoro::Task<> startSession(QPointer<PortalSession> session) {
  // The guarded pointer turns null if the session was destroyed, in which case there is nothing to
  // start.
  if (!session) co_return;
  co_await session->start(PortalSession::Kind::screenAndInput);
}

}  // namespace

PortalDesktopBackend::PortalDesktopBackend(PortalRestoreTokenStore tokens, std::optional<QDBusConnection> bus,
                                           QObject *parent)
    : DesktopBackend(parent) {
  // The screen and the input share one remote-desktop session: absolute pointer positions name
  // the session's stream.
  portal_ = std::make_unique<PortalSession>(bus ? *bus : QDBusConnection::sessionBus(), std::move(tokens));
  connect(portal_.get(), &PortalSession::stateChanged, this, [this] {
    // A new attempt forgets an earlier stop by the system; otherwise a later ordinary close would
    // be shown as stoppedBySystem.
    if (portal_->state() == PortalSession::State::starting) stoppedBySystem_ = false;
    emit screenSharingChanged();
  });
  // The flag changes what State::closed means in sharingStatus(), so listeners are told here as
  // well as on a state change.
  connect(portal_.get(), &PortalSession::closed, this, [this] {
    stoppedBySystem_ = true;
    emit screenSharingChanged();
  });
}

// The session is destroyed as a member, after this body. Disconnecting first keeps any signal it
// sends while going down from running the handlers above on a partly destroyed backend.
PortalDesktopBackend::~PortalDesktopBackend() { disconnect(portal_.get(), nullptr, this, nullptr); }

QString PortalDesktopBackend::backendName() const { return QStringLiteral("Wayland (desktop portal)"); }

QString PortalDesktopBackend::permissionNotice() const {
  return QStringLiteral(
      "The system asks for permission to share this computer's screen and to control it when a session starts.");
}

QStringList PortalDesktopBackend::limitations() const {
  // What the portal of Debian 12 (RemoteDesktop version 1, ScreenCast version 4) does not offer,
  // as this platform layer uses it: consent for control cannot be remembered, lock and modifier
  // state cannot be read, key repeat is the receiving application's, the pointer's shape is not
  // read from the stream, and a Wayland client sees the clipboard only while it has the focus.
  return {
      QStringLiteral("Someone at this computer must allow each session in the system's dialog, even with "
                     "unattended access on."),
      QStringLiteral("The pointer's shape is not shared from a Wayland session: the controller sees the "
                     "standard pointer."),
      QStringLiteral("On a Wayland session the clipboard follows only while Tamberlowen's window has the "
                     "keyboard focus."),
      QStringLiteral("Caps Lock and Num Lock cannot be read on a Wayland session: one that was already on "
                     "here may act the wrong way round until it is pressed again."),
      QStringLiteral("A held key repeats at this computer's own keyboard rate."),
  };
}

// Derived afresh from the session on each call. A closed session reads as available unless the
// system closed it, and a failed one is split by its recorded reason: a cancelled dialog is
// refused, a missing portal is unavailable, and anything else, including no recorded reason, is
// failed.
DesktopSharingStatus PortalDesktopBackend::sharingStatus() const {
  MainThreadCheck::require();
  using State = PortalSession::State;
  switch (portal_->state()) {
    case State::idle:
      return DesktopSharingStatus::available;
    case State::starting:
      return DesktopSharingStatus::asking;
    case State::started:
      return DesktopSharingStatus::sharing;
    case State::closed:
      return stoppedBySystem_ ? DesktopSharingStatus::stoppedBySystem : DesktopSharingStatus::available;
    case State::failed:
      break;
  }
  using FailureKind = PortalSession::StartFailure::Kind;
  const auto &failure = portal_->lastFailure();
  if (failure && failure->kind == FailureKind::userCancelled) return DesktopSharingStatus::refused;
  if (failure && failure->kind == FailureKind::portalMissing) return DesktopSharingStatus::unavailable;
  return DesktopSharingStatus::failed;
}

void PortalDesktopBackend::askAgain() {
  MainThreadCheck::require();
  // Only a refusal can be asked again. Once the session is starting the status is asking, so a
  // second call during the dialog does nothing.
  if (sharingStatus() != DesktopSharingStatus::refused) return;
  // The returned task is dropped because a QCoro task runs on without its handle; the result shows
  // up in the session's state.
  startSession(portal_.get());
}

bool PortalDesktopBackend::screenSharingStarted() const {
  MainThreadCheck::require();
  return portal_->isStarted();
}

// Fills only the seams that are still empty, so whatever the caller has set stays in place.
void PortalDesktopBackend::fillSeams(CoordinatorSeams &seams) {
  MainThreadCheck::require();
  PortalSession &session = *portal_;
  // The sink written for X input is reused: its device layer is swapped for one that makes portal
  // calls.
  if (!seams.eventSink) {
    seams.eventSink = std::make_unique<XTestEventSink>(std::make_unique<PortalInputDevice>(session));
  }
  if (!seams.cursorSource) seams.cursorSource = std::make_unique<UnreadableSystemCursorSource>();
  if (!seams.displayTarget) seams.displayTarget = InputDisplayTarget{};
  if (!seams.currentDisplayTarget) {
    // Asked on each call rather than stored, since the stream's size is known only once the
    // session has one and may differ after a restart.
    seams.currentDisplayTarget = [&session] { return InputDisplayTarget{PortalInputDevice::streamBounds(session)}; };
  }
  if (!seams.screenRecordingGranted) {
    seams.screenRecordingGranted = [&session] { return PortalScreenCaptureBackend::screenReadable(session); };
  }
  if (!seams.frameProducers) {
    seams.frameProducers = HostCaptureLifecycle::producersOver([&session] {
      // The same kind as in askAgain(), so capture and input use one session with both screen and
      // control.
      return std::make_unique<PortalScreenCaptureBackend>(session, PortalSession::Kind::screenAndInput);
    });
  }
}

}  // namespace farhand::platform
