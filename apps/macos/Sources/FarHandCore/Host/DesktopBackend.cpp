#include "FarHandCore/Host/DesktopBackend.h"

#include <cstdlib>

#include "FarHandCore/Capture/ScreenCaptureSource.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "Platform/Wayland/PortalInputDevice.h"
#include "Platform/Wayland/PortalScreenCaptureBackend.h"
#include "Platform/Wayland/UnreadableSystemCursorSource.h"
#include "Platform/X11/XTestEventSink.h"

namespace farhand {
namespace {

std::optional<std::string> environment(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

DesktopBackendKind desktopBackendKindFor(const std::optional<std::string> &sessionType,
                                         const std::optional<std::string> &waylandDisplay) {
  if (sessionType && *sessionType == "wayland") return DesktopBackendKind::portal;
  if (waylandDisplay && !waylandDisplay->empty()) return DesktopBackendKind::portal;
  return DesktopBackendKind::x11;
}

DesktopBackend::DesktopBackend(DesktopBackendKind kind, platform::PortalRestoreTokenStore tokens,
                               std::optional<QDBusConnection> bus, QObject *parent)
    : QObject(parent), kind_(kind) {
  if (kind_ == DesktopBackendKind::portal) {
    // The screen and the input share one remote-desktop session: absolute pointer positions name
    // the session's stream.
    portal_ = std::make_unique<platform::PortalSession>(bus ? *bus : QDBusConnection::sessionBus(),
                                                        std::move(tokens));
    connect(portal_.get(), &platform::PortalSession::stateChanged, this, [this] {
      if (portal_->state() == platform::PortalSession::State::starting) stoppedBySystem_ = false;
      emit screenSharingChanged();
    });
    connect(portal_.get(), &platform::PortalSession::closed, this, [this] {
      stoppedBySystem_ = true;
      emit screenSharingChanged();
    });
  }
}

DesktopBackend::~DesktopBackend() {
  if (portal_) disconnect(portal_.get(), nullptr, this, nullptr);
}

DesktopBackendKind DesktopBackend::kindFromEnvironment() {
  return desktopBackendKindFor(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"));
}

std::unique_ptr<DesktopBackend> DesktopBackend::fromEnvironment(platform::PortalRestoreTokenStore tokens) {
  auto backend = std::make_unique<DesktopBackend>(kindFromEnvironment(), std::move(tokens));
  FHLog::info([&] { return "desktop backend: " + backend->backendName().toStdString(); });
  return backend;
}

QString DesktopBackend::backendName() const {
  return kind_ == DesktopBackendKind::portal ? QStringLiteral("Wayland (desktop portal)") : QStringLiteral("X11");
}

QString DesktopBackend::permissionNotice() const {
  if (kind_ != DesktopBackendKind::portal) return {};
  return QStringLiteral(
      "The system asks for permission to share this computer's screen and to control it when a session starts.");
}

QStringList DesktopBackend::limitations() const {
  if (kind_ != DesktopBackendKind::portal) return {};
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

DesktopSharingStatus DesktopBackend::sharingStatus() const {
  if (kind_ != DesktopBackendKind::portal || !portal_) return DesktopSharingStatus::available;
  using State = platform::PortalSession::State;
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
  using FailureKind = platform::PortalSession::StartFailure::Kind;
  const auto &failure = portal_->lastFailure();
  if (failure && failure->kind == FailureKind::userCancelled) return DesktopSharingStatus::refused;
  if (failure && failure->kind == FailureKind::portalMissing) return DesktopSharingStatus::unavailable;
  return DesktopSharingStatus::failed;
}

bool DesktopBackend::screenSharingStarted() const {
  return kind_ != DesktopBackendKind::portal || (portal_ && portal_->isStarted());
}

void DesktopBackend::fillSeams(CoordinatorSeams &seams) {
  if (kind_ != DesktopBackendKind::portal) return;
  platform::PortalSession &session = *portal_;
  if (!seams.eventSink) {
    seams.eventSink =
        std::make_unique<platform::XTestEventSink>(std::make_unique<platform::PortalInputDevice>(session));
  }
  if (!seams.cursorSource) seams.cursorSource = std::make_unique<platform::UnreadableSystemCursorSource>();
  if (!seams.displayTarget) seams.displayTarget = InputDisplayTarget{};
  if (!seams.currentDisplayTarget) {
    seams.currentDisplayTarget = [&session] {
      return InputDisplayTarget{platform::PortalInputDevice::streamBounds(session)};
    };
  }
  if (!seams.screenRecordingGranted) {
    seams.screenRecordingGranted = [&session] { return platform::PortalScreenCaptureBackend::screenReadable(session); };
  }
  if (!seams.frameProducers) {
    seams.frameProducers = [&session](CaptureSourceKind kind) -> std::unique_ptr<VideoFrameProducer> {
      if (kind == CaptureSourceKind::synthetic) {
        const auto [width, height] = SyntheticFrameSource::defaultSize();
        return std::make_unique<SyntheticFrameSource>(width, height, HostCaptureLifecycle::publishedFPS);
      }
      return std::make_unique<ScreenCaptureSource>(
          HostCaptureLifecycle::screenPolicy(),
          std::make_unique<platform::PortalScreenCaptureBackend>(session, platform::PortalSession::Kind::screenAndInput));
    };
  }
}

}  // namespace farhand
