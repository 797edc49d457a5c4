// Which desktop the host shares, chosen once at start, and the platform parts a host session is
// built over on it.
//
// A Wayland session (XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set) is shared through
// the desktop portal: the screen from a PipeWire stream and input through the portal's
// RemoteDesktop calls, both on one PortalSession, with the system asking the user for permission
// to share the screen and to control it. Anything else is shared as an X display (XShm capture,
// XTest input, XFixes cursor). The choice is logged once.
//
// Main thread. One object per process (the host's), made at start; it owns the portal session and
// must outlive every coordinator it filled seams for. The texts are for the host's
// screen-sharing card: the backend's name, the permission notice (empty on X11, which asks
// nothing) and what the backend cannot do.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "Platform/Wayland/PortalSession.h"

namespace farhand {

enum class DesktopBackendKind { x11, portal };

// The rule, on the two environment values (none = unset).
DesktopBackendKind desktopBackendKindFor(const std::optional<std::string> &sessionType,
                                         const std::optional<std::string> &waylandDisplay);

class DesktopBackend : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString backendName READ backendName CONSTANT)
  Q_PROPERTY(QString permissionNotice READ permissionNotice CONSTANT)
  Q_PROPERTY(QStringList limitations READ limitations CONSTANT)
  Q_PROPERTY(bool screenSharingStarted READ screenSharingStarted NOTIFY screenSharingChanged)

 public:
  // The portal session remembers the screen-sharing choice through `tokens` (the host's
  // settings); pass an empty store to remember nothing. The portal is reached on `bus` (default:
  // the session bus, connected only for the portal kind).
  DesktopBackend(DesktopBackendKind kind, platform::PortalRestoreTokenStore tokens = {},
                 std::optional<QDBusConnection> bus = std::nullopt, QObject *parent = nullptr);
  ~DesktopBackend() override;

  // From this process's environment; logs the choice.
  static std::unique_ptr<DesktopBackend> fromEnvironment(platform::PortalRestoreTokenStore tokens = {});

  DesktopBackendKind kind() const { return kind_; }
  // "X11" or "Wayland (desktop portal)".
  QString backendName() const;
  // Portal: "The system asks for permission to share this computer's screen and to control it
  // when a session starts." X11: empty.
  QString permissionNotice() const;
  // What the host cannot do on this backend, one sentence each (empty on X11).
  QStringList limitations() const;
  // Portal: the system's sharing session is running. X11: always true.
  bool screenSharingStarted() const;

  // Fills the host's platform seams the coordinator would otherwise take from X11: the screen
  // source, the event sink, the display-target reading, the cursor and the screen-reading probe.
  // Does nothing on X11 (the coordinator's defaults are the X11 parts).
  void fillSeams(CoordinatorSeams &seams);

  // The portal session (none on X11).
  platform::PortalSession *portalSession() { return portal_.get(); }

 signals:
  void screenSharingChanged();

 private:
  DesktopBackendKind kind_;
  std::unique_ptr<platform::PortalSession> portal_;
};

}  // namespace farhand
