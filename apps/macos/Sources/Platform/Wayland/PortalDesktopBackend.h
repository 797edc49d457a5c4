// The desktop of a Wayland session, shared through the desktop portal: the screen from a PipeWire
// stream and input through the portal's RemoteDesktop calls, both on one PortalSession, with the
// system asking the user for permission to share the screen and to control it.
//
// Main thread. Made by the assembly (PlatformAssembly) on a Wayland session. It owns the portal
// session, so the system's sharing session survives a rebuilt coordinator.
#pragma once

#include <QDBusConnection>
#include <memory>
#include <optional>

#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Host/PortalRestoreTokenStore.h"
#include "Platform/Wayland/PortalSession.h"

namespace farhand::platform {

class PortalDesktopBackend final : public DesktopBackend {
  Q_OBJECT

 public:
  // The portal session remembers the screen-sharing choice through `tokens` (the host's
  // settings); pass an empty store to remember nothing. The portal is reached on `bus` (default:
  // the session bus).
  explicit PortalDesktopBackend(PortalRestoreTokenStore tokens = {}, std::optional<QDBusConnection> bus = std::nullopt,
                                QObject *parent = nullptr);
  ~PortalDesktopBackend() override;

  DesktopBackendKind kind() const override { return DesktopBackendKind::portal; }
  // "Wayland (desktop portal)".
  QString backendName() const override;
  // "The system asks for permission to share this computer's screen and to control it when a
  // session starts."
  QString permissionNotice() const override;
  // What the portal of this system does not offer, one sentence each.
  QStringList limitations() const override;
  bool screenSharingStarted() const override;
  DesktopSharingStatus sharingStatus() const override;
  void askAgain() override;
  void fillSeams(CoordinatorSeams &seams) override;

  // The portal session.
  PortalSession *portalSession() { return portal_.get(); }

 private:
  std::unique_ptr<PortalSession> portal_;
  bool stoppedBySystem_ = false;
};

}  // namespace farhand::platform
