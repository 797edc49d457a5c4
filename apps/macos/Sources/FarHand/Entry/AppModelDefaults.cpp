// The real components AppModel is built from when nothing else is given: the platform parts come
// from the process's PlatformAssembly. This file is part of the process's start-up, which is why
// it lives in Entry/ (the only folder of the application besides Development/ that may name the
// platform layer).
#include <syslog.h>

#include <filesystem>
#include <system_error>

#include "FarHand/Entry/BackgroundWork.h"
#include "FarHand/Entry/URLCallbackBus.h"
#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Account/APIClient.h"
#include "FarHandCore/Capture/CaptureSourceKind.h"
#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Power/StayAwake.h"
#include "FarHandCore/Settings/ScreenShareRestoreToken.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/SystemCoordinatorClock.h"
#include "FarHandCore/Update/BuildNumber.h"
#include "FarHandCore/Update/UpdateAvailability.h"
#include "FarHandCore/Update/UpdateChecker.h"
#include "Platform/PlatformAssembly.h"

namespace farhand {

namespace {

IdentityFileStore defaultFileStore() { return IdentityFileStore(IdentityFileStore::defaultDirectory()); }

// The application's one assembly: this machine's implementations, nothing overridden.
const platform::PlatformAssembly &assembly() {
  static const platform::PlatformAssembly made;
  return made;
}

}  // namespace

std::unique_ptr<SessionCoordinator> AppModel::makeStandardCoordinator(IdentityStore &identity,
                                                                      TolvaneCore::SessionRole role,
                                                                      DesktopBackend &desktop,
                                                                      ClipboardSecrets &clipboardSecrets,
                                                                      PeerSessionOptions peerSessionOptions) {
  CoordinatorSeams seams;
  seams.peerSessions = std::make_unique<ConnectionPeerSessionFactory>(assembly().peerConnections(), peerSessionOptions);
  seams.pasteboard = &assembly().pasteboard();
  seams.clipboardSecrets = &clipboardSecrets;
  // Only a host reads the screen, posts input and watches the cursor.
  if (role == TolvaneCore::SessionRole::Host) desktop.fillSeams(seams);
  return std::make_unique<SessionCoordinator>(
      identity, role, FHConfig::current(),
      captureSourceKindFromEnvironment(DevelopmentHooks::value(DevelopmentHook::captureSource)), std::move(seams));
}

AppModelDependencies AppModel::defaultDependencies(std::function<bool(const QString &, const QString &)> trayMessage) {
  // Every keychain item of the application lives in the Secret Service.
  assembly().installKeychain();
  AppModelDependencies made;
  made.identityFileExists = [] {
    std::error_code ignored;
    return std::filesystem::exists(defaultFileStore().fileURL(), ignored);
  };
  made.openIdentity = [] {
    // The device-key items are used only while the store is made.
    const auto deviceKeys = IdentityStore::keychainDeviceKeys();
    return std::make_unique<IdentityStore>(defaultFileStore(), *deviceKeys);
  };
  made.resetIdentity = [] {
    const auto deviceKeys = IdentityStore::keychainDeviceKeys();
    IdentityStore::resetIdentity(defaultFileStore(), *deviceKeys);
  };
  // The keyring may show its prompt while the identity opens or the account uses its records: the
  // window stays alive meanwhile.
  made.runKeyringWork = [](std::function<void()> work, std::function<void()> done) {
    BackgroundWork::run(std::move(work), std::move(done));
  };
  made.makeKeyboardCapture = [] { return std::make_unique<KeyboardCaptureTap>(assembly().makeKeyboardGrab()); };
  made.makeLaunchAtLogin = [] { return assembly().makeLaunchAtLogin(); };
  made.makeUpdateChecker = [] {
    // The checker's own REST client on the configured API origin; it lives as long as the feed.
    auto api = std::make_shared<APIClient>(FHConfig::current().apiBaseURL.url(), APIClient::defaultSession(),
                                           APIClient::defaultClientIdentifier());
    UpdateChecker::ReleaseFeed feed = [api](ReleaseTrack track) { return api->latestRelease(std::move(track)); };
    return std::make_unique<UpdateChecker>(std::move(feed), UpdateChecker::linuxTrack(), UpdateAvailability::current(),
                                           BuildNumber::running(), &UpdateChecker::defaultInstaller,
                                           UpdateChecker::Environment{});
  };
  made.makeStayAwake = [] { return std::make_unique<StayAwake>(assembly().makePowerBackend()); };
  made.makeConsentNotifier = [trayMessage = std::move(trayMessage)] {
    return assembly().makeConsentNotifier(trayMessage);
  };
  made.makeOfflinePresence = [] { return std::make_unique<SignalingPresenceSource>(); };
  made.developmentServerBanner = [] {
    return BackendOverrides::fromEnvironment(BackendOverrides::processEnvironment()).developmentBannerText();
  };
  made.makeSettings = [](bool isExistingInstall) {
    // Unattended access is read with the identity, off the main thread (the keyring may prompt).
    return std::make_unique<AppSettings>(AppSettings::standardSettings(), isExistingInstall, std::nullopt,
                                         AppSettings::SecretReading::later);
  };
  made.makeDesktopBackend = [](AppSettings &settings) {
    // The screen-sharing choice the system remembers is named by a token kept with the settings.
    return assembly().makeDesktopBackend(screenShareRestoreTokenStore(settings.settings()));
  };
  made.makePermissions = [] { return std::make_unique<PermissionsModel>(assembly().makePermissionProbes(), true); };
  made.makeAccountLinker = [](IdentityStore &identity, AppModelDependencies::KeyringWork runKeyringWork,
                              std::function<void(const QUrl &)> openInBrowser) {
    const FHConfig &config = FHConfig::current();
    const QUrl apiBaseURL = config.apiBaseURL.url();
    const auto overrides = BackendOverrides::fromEnvironment(BackendOverrides::processEnvironment());
    return std::make_unique<AccountLinker>(
        identity, APIClient(apiBaseURL, APIClient::defaultSession(), APIClient::defaultClientIdentifier()),
        DeviceTokenStore::forThisMac(defaultFileStore()), PendingUnlinkStore::forThisMac(defaultFileStore()),
        std::move(runKeyringWork), AccountLinker::defaultWebBaseURL(apiBaseURL, overrides), std::move(openInBrowser));
  };
  made.makeCoordinator = [](IdentityStore &identity, TolvaneCore::SessionRole role, DesktopBackend &desktop,
                            ClipboardSecrets &clipboardSecrets) {
    return makeStandardCoordinator(identity, role, desktop, clipboardSecrets);
  };
  made.openInBrowser = [](const QUrl &url) { assembly().openInBrowser(url); };
  made.clock = std::make_shared<SystemCoordinatorClock>();
  made.systemLog = [](const std::string &line) {
    openlog("tamberlowen", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", line.c_str());
    closelog();
  };
  made.urlBus = &URLCallbackBus::shared();
  made.clipboardSecrets = &assembly().clipboardSecrets();
  made.pasteboard = []() -> platform::Pasteboard & { return assembly().pasteboard(); };
  made.followApplicationState = true;
  return made;
}

}  // namespace farhand
