// Which desktop the host shares, chosen once at start, and the platform parts a host session is
// built over on it. This is the core's view of it; the implementations (X11DesktopBackend,
// PortalDesktopBackend) live in the platform layer and the program's assembly makes the one this
// session calls for (PlatformAssembly::makeDesktopBackend).
//
// A Wayland session (XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set) is shared through
// the desktop portal: the screen from a PipeWire stream and input through the portal's
// RemoteDesktop calls, both on one PortalSession, with the system asking the user for permission
// to share the screen and to control it. Anything else is shared as an X display (XShm capture,
// XTest input, XFixes cursor). The choice is logged once.
//
// Main thread. One object per process (the host's), made at start; the portal one owns the portal
// session and must outlive every coordinator it filled seams for, so the system's sharing session survives a
// rebuilt coordinator (it is started again only after it closed). The texts are each
// implementation's own, for the host's screen-sharing card: the backend's name, the permission
// notice (empty where the system asks nothing) and what the backend cannot do; sharingStatus()
// says where the system's session stands.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

enum class DesktopBackendKind { x11, portal };

// Where the system's screen-sharing session stands, for the host's screen-sharing card.
enum class DesktopSharingStatus {
  available,        // X11 (nothing to ask), or the portal not asked yet or closed by us
  asking,           // the system's permission dialog is open (or the session is being set up)
  sharing,          // the system's session runs
  refused,          // the user did not allow sharing in the system's dialog
  unavailable,      // this desktop offers no screen sharing through the portal
  failed,           // the portal could not start the session
  stoppedBySystem,  // the system (or the user, from the desktop) ended the running session
};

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
  ~DesktopBackend() override;

  // The kind for this process's environment (desktopBackendKindFor on XDG_SESSION_TYPE and
  // WAYLAND_DISPLAY).
  static DesktopBackendKind kindFromEnvironment();

  virtual DesktopBackendKind kind() const = 0;
  // The backend's name as the host's screen-sharing card shows it.
  virtual QString backendName() const = 0;
  // What the system asks when a session starts; empty when it asks nothing.
  virtual QString permissionNotice() const = 0;
  // What the host cannot do on this backend, one sentence each (empty when nothing is missing).
  virtual QStringList limitations() const = 0;
  // Portal: the system's sharing session is running. X11: always true.
  virtual bool screenSharingStarted() const = 0;
  // X11: always available.
  virtual DesktopSharingStatus sharingStatus() const = 0;
  // After the user refused the system's dialog (sharingStatus() refused), asks the system once
  // more, so the running session's capture starts when it is allowed this time (the capture retries
  // by itself). Does nothing in any other status, and nothing on X11, which asks nothing.
  virtual void askAgain() {}

  // Fills the host's platform seams of this desktop: the screen source, the event sink, the
  // display-target reading, the cursor and the screen-reading probe. Seams already set are left
  // alone. The clipboard is not a seam of the desktop: it is the process's own, which the program's
  // assembly hands out (Qt's, on the application's connection to the display server).
  virtual void fillSeams(CoordinatorSeams &seams) = 0;

 signals:
  void screenSharingChanged();

 protected:
  explicit DesktopBackend(QObject *parent = nullptr);
};

}  // namespace farhand
