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
    connect(portal_.get(), &platform::PortalSession::startFinished, this, &DesktopBackend::screenSharingChanged);
    connect(portal_.get(), &platform::PortalSession::closed, this, &DesktopBackend::screenSharingChanged);
  }
}

DesktopBackend::~DesktopBackend() = default;

std::unique_ptr<DesktopBackend> DesktopBackend::fromEnvironment(platform::PortalRestoreTokenStore tokens) {
  const DesktopBackendKind kind = desktopBackendKindFor(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"));
  auto backend = std::make_unique<DesktopBackend>(kind, std::move(tokens));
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
  return {
      QStringLiteral("The pointer's shape is not shared from a Wayland session: the controller sees the "
                     "standard pointer."),
      QStringLiteral("On a Wayland session the clipboard follows only while Tamberlowen's window has the "
                     "keyboard focus."),
  };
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
