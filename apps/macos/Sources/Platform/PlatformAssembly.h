// The one place a program chooses the implementations of the core's ports on this machine: the
// desktop backend (from the environment: the portal on a Wayland session, X11 otherwise), the
// WebRTC peer-connection factory, the keychain (the Secret Service), the clipboard (Qt's) and the
// access codes kept off it, the power backend (logind), the keyboard grab, the permission probes,
// the consent notification (the desktop's notification service), launch at login (an XDG
// autostart entry) and the browser. Each can be replaced through Overrides, the way the
// application's development switches and fh-session's display-less mode replace them; what is not
// overridden is this machine's.
//
// The update signature (ManifestCodeSignature, compiled-in keys) and the random source (getrandom)
// are the core's own and need no choice here.
//
// Main thread. The application holds one for the process (AppModel::defaultDependencies); the
// peer-connection factory, the keychain, the clipboard and the clipboard's secrets it hands out are
// the process's and live as long as it does.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Host/PortalRestoreTokenStore.h"
#include "FarHandCore/Identity/KeychainBackend.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/KeyboardGrab.h"
#include "FarHandCore/Input/Pasteboard.h"
#include "FarHandCore/Permissions/PermissionProbes.h"
#include "FarHandCore/Power/PowerBackend.h"
#include "FarHandCore/Settings/LaunchAtLogin.h"
#include "FarHandCore/Signaling/ConsentNotifying.h"
#include "FarHandCore/Transport/PeerConnectionFactory.h"

namespace farhand::platform {

class PlatformAssembly {
 public:
  // Shows a message on the program's tray item; false when there is none.
  using TrayMessage = std::function<bool(const QString &title, const QString &body)>;

  struct Overrides {
    std::function<std::unique_ptr<DesktopBackend>(PortalRestoreTokenStore tokens)> makeDesktopBackend;
    PeerConnectionFactory *peerConnections = nullptr;  // must outlive the assembly's users
    KeychainBackend *keychain = nullptr;               // likewise
    Pasteboard *pasteboard = nullptr;                  // likewise
    ClipboardSecrets *clipboardSecrets = nullptr;      // likewise
    std::function<std::unique_ptr<PowerBackend>()> makePowerBackend;
    std::function<std::unique_ptr<KeyboardGrab>()> makeKeyboardGrab;
    std::function<std::unique_ptr<PermissionProbes>()> makePermissionProbes;
    std::function<std::unique_ptr<ConsentNotifying>(TrayMessage trayMessage)> makeConsentNotifier;
    std::function<std::unique_ptr<LaunchAtLogin>()> makeLaunchAtLogin;
    std::function<void(const QUrl &url)> openInBrowser;
  };

  // This machine's implementations throughout.
  PlatformAssembly();
  explicit PlatformAssembly(Overrides overrides);

  // The desktop this session is shared through (DesktopBackend::kindFromEnvironment), its portal
  // session remembering the screen-sharing choice through `tokens`; logs the choice.
  std::unique_ptr<DesktopBackend> makeDesktopBackend(PortalRestoreTokenStore tokens = {}) const;
  PeerConnectionFactory &peerConnections() const;
  KeychainBackend &keychain() const;
  // Installs keychain() as the process's (SecretStorage::install): called once at start, before
  // the first secret is read.
  void installKeychain() const;
  // Qt's CLIPBOARD selection; raises PasteboardUnavailable without a QGuiApplication.
  Pasteboard &pasteboard() const;
  // The access codes that must not leave through the clipboard: the process's one registry
  // (ClipboardSecrets::shared()). The coordinator's clipboard sync and the model that fills it are
  // both given this one.
  ClipboardSecrets &clipboardSecrets() const;
  std::unique_ptr<PowerBackend> makePowerBackend() const;
  std::unique_ptr<KeyboardGrab> makeKeyboardGrab() const;
  // On a Wayland session nothing is granted ahead (the system asks when a session starts);
  // otherwise the X display's checks.
  std::unique_ptr<PermissionProbes> makePermissionProbes() const;
  // The desktop notification of a consent request (org.freedesktop.Notifications), showing it on
  // the tray through `trayMessage` where the service is absent (no fallback when empty).
  std::unique_ptr<ConsentNotifying> makeConsentNotifier(TrayMessage trayMessage = {}) const;
  // Launch at login for the running program and the user's configuration folder.
  std::unique_ptr<LaunchAtLogin> makeLaunchAtLogin() const;
  void openInBrowser(const QUrl &url) const;

 private:
  Overrides overrides_;
};

}  // namespace farhand::platform
