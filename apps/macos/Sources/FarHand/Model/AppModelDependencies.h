// What AppModel builds its components from. AppModel::defaultDependencies() gives the real ones
// (the default identity folder and the login keyring, the standard settings file, the service of
// FHConfig::current(), and the platform parts the program's assembly chooses: the desktop of this
// session (X11 or the desktop portal), logind, the desktop's notification and autostart entry, the
// clipboard; then the system log); tests and tools replace any of them.
//
// Every factory is called on the main thread, in the construction order AppModel documents, and
// whatever it returns is owned by the model from then on. A factory left empty gets the default
// one (AppModel fills the gaps from defaultDependencies()), so a test names only what it fakes.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TolvaneCore/SessionRole.h"

class IdentityStore;

namespace farhand {

class AccountLinker;
class AppSettings;
class ClipboardSecrets;
class ConsentNotifying;
class CoordinatorClock;
class DesktopBackend;
class KeyboardCaptureTap;
class LaunchAtLogin;
class PermissionsModel;
namespace platform {
class Pasteboard;
}
class SessionCoordinator;
class SignalingPresenceSource;
class StayAwake;
class UpdateChecker;
class URLCallbackBus;

struct AppModelDependencies {
  // ---- the device identity ----
  // Whether the identity file already exists (an existing installation); asked once, before the
  // settings are built.
  std::function<bool()> identityFileExists;
  // Opens or creates the identity. Throws what IdentityStore's constructor throws (an
  // IdentityFileError among others; what() is the sentence to show).
  std::function<std::unique_ptr<IdentityStore>()> openIdentity;
  // Removes the identity so that the next openIdentity() makes a new one. Throws on failure.
  std::function<void()> resetIdentity;
  // Runs `work` (a call of the keyring, which may wait for the user at its prompt: opening or
  // resetting the identity, the account linker's token and pending sign-out stores) so that the
  // main thread goes on meanwhile, then `done` on the main thread from the event loop. `work` may
  // run on another thread, and then calls openIdentity and resetIdentity there, or the stores the
  // account linker was made with (it is handed this runner). Left empty (it is not filled from the
  // defaults), both run at once on the calling thread, in order.
  using KeyringWork = std::function<void(std::function<void()> work, std::function<void()> done)>;
  KeyringWork runKeyringWork;

  // ---- the components, in the order they are built ----
  std::function<std::unique_ptr<KeyboardCaptureTap>()> makeKeyboardCapture;
  std::function<std::unique_ptr<LaunchAtLogin>()> makeLaunchAtLogin;
  // The update checker, not started (the model sets its two questions and starts it last). The
  // default asks the configured service's release feed for the running platform's track, with the
  // availability decided once from the running bundle's signature and the running build.
  std::function<std::unique_ptr<UpdateChecker>()> makeUpdateChecker;
  std::function<std::unique_ptr<StayAwake>()> makeStayAwake;
  std::function<std::unique_ptr<ConsentNotifying>()> makeConsentNotifier;
  // The saved peer's presence source while no coordinator exists.
  std::function<std::unique_ptr<SignalingPresenceSource>()> makeOfflinePresence;
  // The development-server banner text (absent when the service origins are the built-in ones).
  std::function<std::optional<QString>()> developmentServerBanner;
  std::function<std::unique_ptr<AppSettings>(bool isExistingInstall)> makeSettings;
  // The desktop the host shares (X11 or the desktop portal), made once after the settings, which
  // outlive it and keep the portal's screen-sharing restore token. It lives as long as the model,
  // so the system's sharing session survives a rebuilt coordinator.
  std::function<std::unique_ptr<DesktopBackend>(AppSettings &settings)> makeDesktopBackend;
  // Monitoring started (every 3 s and on activation).
  std::function<std::unique_ptr<PermissionsModel>()> makePermissions;
  // A linker for the identity (which outlives it), running its store calls through `runKeyringWork`
  // (the model's own) and opening pages with `openInBrowser`.
  std::function<std::unique_ptr<AccountLinker>(IdentityStore &identity, KeyringWork runKeyringWork,
                                               std::function<void(const QUrl &)> openInBrowser)>
      makeAccountLinker;
  // A coordinator for the identity and the role, over the desktop, its clipboard sync keeping the
  // model's clipboard secrets (the three outlive it); not started.
  std::function<std::unique_ptr<SessionCoordinator>(IdentityStore &identity, TolvaneCore::SessionRole role,
                                                    DesktopBackend &desktop, ClipboardSecrets &clipboardSecrets)>
      makeCoordinator;

  // ---- process-wide services ----
  // Opens a page in the user's browser.
  std::function<void(const QUrl &)> openInBrowser;
  // Time for the model's own waits (ending a session before an action, the start-up hooks) and the
  // account's refresh loop.
  std::shared_ptr<CoordinatorClock> clock;
  // One line to the system log (the identity failure).
  std::function<void(const std::string &line)> systemLog;
  // Default: URLCallbackBus::shared() and the assembly's clipboard secrets. Must outlive the model.
  // The model fills the clipboard secrets with this computer's access code; its coordinators read
  // the same object.
  URLCallbackBus *urlBus = nullptr;
  ClipboardSecrets *clipboardSecrets = nullptr;
  // The system's pasteboard, asked for when a screen first copies to it (the host's access code).
  // Default: the assembly's; what it returns must outlive the model.
  std::function<platform::Pasteboard &()> pasteboard;
  // Follow QGuiApplication::applicationStateChanged for keyboard capture (when a QGuiApplication
  // exists). Tests drive AppModel::setAppActive instead.
  bool followApplicationState = true;
};

}  // namespace farhand
