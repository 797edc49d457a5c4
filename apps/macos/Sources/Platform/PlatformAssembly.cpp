/*
 * Picks, on each request, between a replacement from Overrides and this machine's implementation.
 * The make methods return a new object that the caller owns, while the reference getters hand out
 * shared objects that stay owned elsewhere. Nothing chosen is cached here, so the environment is
 * consulted again on each call that depends on it.
 */
#include "Platform/PlatformAssembly.h"

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/SecretStorage.h"
#include "Platform/AutostartLaunchAtLogin.h"
#include "Platform/ConsentNotifier.h"
#include "Platform/FreedesktopPowerBackend.h"
#include "Platform/QtClipboardPasteboard.h"
#include "Platform/SecretServiceKeychain.h"
#include "Platform/SystemBrowser.h"
#include "Platform/Wayland/PortalDesktopBackend.h"
#include "Platform/Wayland/PortalPermissionProbes.h"
#include "Platform/WebRtcBinPeerConnectionFactory.h"
#include "Platform/X11/ActiveWindowKeyboardGrab.h"
#include "Platform/X11/X11DesktopBackend.h"
#include "Platform/X11/X11PermissionProbes.h"

namespace farhand::platform {

PlatformAssembly::PlatformAssembly() = default;

// An empty function or null pointer in `overrides` means no replacement, so a caller fills in just
// the fields it wants to change.
PlatformAssembly::PlatformAssembly(Overrides overrides) : overrides_(std::move(overrides)) {}

std::unique_ptr<DesktopBackend> PlatformAssembly::makeDesktopBackend(PortalRestoreTokenStore tokens) const {
  std::unique_ptr<DesktopBackend> backend;
  if (overrides_.makeDesktopBackend) {
    // The tokens are moved in one branch only, since a single branch runs; the X11 branch has no
    // use for them.
    backend = overrides_.makeDesktopBackend(std::move(tokens));
  } else if (DesktopBackend::kindFromEnvironment() == DesktopBackendKind::portal) {
    backend = std::make_unique<PortalDesktopBackend>(std::move(tokens));
  } else {
    backend = std::make_unique<X11DesktopBackend>();
  }
  // Logs after the choice, so a replacement is named as well. The backend is dereferenced here, so
  // a replacement function must not return null.
  FHLog::info([&] { return "desktop backend: " + backend->backendName().toStdString(); });
  return backend;
}

PeerConnectionFactory &PlatformAssembly::peerConnections() const {
  // The shared factory is asked for only when there is no replacement.
  return overrides_.peerConnections ? *overrides_.peerConnections : WebRtcBinPeerConnectionFactory::shared();
}

KeychainBackend &PlatformAssembly::keychain() const {
  return overrides_.keychain ? *overrides_.keychain : SecretServiceKeychain::shared();
}

// Goes through keychain(), so a replacement is what gets installed.
void PlatformAssembly::installKeychain() const { SecretStorage::install(keychain()); }

Pasteboard &PlatformAssembly::pasteboard() const {
  // With a replacement set, general() is never called, so a process without a QGuiApplication does
  // not raise here.
  return overrides_.pasteboard ? *overrides_.pasteboard : QtClipboardPasteboard::general();
}

ClipboardSecrets &PlatformAssembly::clipboardSecrets() const {
  return overrides_.clipboardSecrets ? *overrides_.clipboardSecrets : ClipboardSecrets::shared();
}

std::unique_ptr<PowerBackend> PlatformAssembly::makePowerBackend() const {
  if (overrides_.makePowerBackend) return overrides_.makePowerBackend();
  return std::make_unique<FreedesktopPowerBackend>();
}

std::unique_ptr<KeyboardGrab> PlatformAssembly::makeKeyboardGrab() const {
  if (overrides_.makeKeyboardGrab) return overrides_.makeKeyboardGrab();
  return std::make_unique<ActiveWindowKeyboardGrab>();
}

std::unique_ptr<PermissionProbes> PlatformAssembly::makePermissionProbes() const {
  if (overrides_.makePermissionProbes) return overrides_.makePermissionProbes();
  // Asks the same question as makeDesktopBackend(), so the probes fit the default backend.
  // Replacing the backend alone does not change them; a caller that needs matching probes replaces
  // both.
  if (DesktopBackend::kindFromEnvironment() == DesktopBackendKind::portal) {
    return std::make_unique<PortalPermissionProbes>();
  }
  return std::make_unique<X11PermissionProbes>();
}

std::unique_ptr<ConsentNotifying> PlatformAssembly::makeConsentNotifier(TrayMessage trayMessage) const {
  if (overrides_.makeConsentNotifier) return overrides_.makeConsentNotifier(std::move(trayMessage));
  ConsentNotifier::Seams seams;
  // Only the tray seam is set; the others keep the defaults that Seams gives them.
  seams.trayMessage = std::move(trayMessage);
  return std::make_unique<ConsentNotifier>(std::move(seams));
}

std::unique_ptr<LaunchAtLogin> PlatformAssembly::makeLaunchAtLogin() const {
  if (overrides_.makeLaunchAtLogin) return overrides_.makeLaunchAtLogin();
  return std::make_unique<AutostartLaunchAtLogin>();
}

void PlatformAssembly::openInBrowser(const QUrl &url) const {
  // The replacement takes the place of the system browser entirely; the URL is not opened twice.
  if (overrides_.openInBrowser) {
    overrides_.openInBrowser(url);
  } else {
    SystemBrowser::open(url);
  }
}

}  // namespace farhand::platform
