/*
 * Swaps factory functions in AppModelDependencies according to the development switches that are
 * set, and leaves the other entries as they came. Nothing is opened or created in apply() beyond
 * the file store: the replacements run later, when the application state object calls them, so
 * apply() has to come before that object uses its dependencies. The two switches are independent,
 * and either can be set without the other.
 */
#include "FarHand/Entry/DevelopmentDependencies.h"

#include <filesystem>
#include <system_error>

#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Account/APIClient.h"
#include "FarHandCore/Account/AccountLinker.h"
#include "FarHandCore/Account/DeviceTokenStore.h"
#include "FarHandCore/Account/PendingUnlinkStore.h"
#include "FarHandCore/Capture/CaptureSourceKind.h"
#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/SecretStore.h"
#include "FarHandCore/Settings/AppSettings.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

std::filesystem::path DevelopmentDependencies::identityFolder() {
  // A relative folder is made absolute against the current directory, so a store built from it
  // keeps pointing at the same place if that directory changes later.
  if (auto folder = DevelopmentHooks::value(DevelopmentHook::identityDirectory)) return std::filesystem::absolute(*folder);
  return IdentityFileStore::defaultDirectory();
}

void DevelopmentDependencies::apply(AppModelDependencies &dependencies) {
  if (DevelopmentHooks::value(DevelopmentHook::identityDirectory)) {
    // The five replacements below each capture a copy of this store, because they are called after
    // apply() has returned. They must all use the same folder, or the identity and its secrets
    // would be split between two places.
    const IdentityFileStore fileStore(identityFolder());
    dependencies.identityFileExists = [fileStore] {
      std::error_code ignored;
      // The error_code overload does not throw: a path that cannot be examined counts as having no
      // identity file.
      return std::filesystem::exists(fileStore.fileURL(), ignored);
    };
    // A developer identity keeps its device key in the identity file: the key items are not used.
    dependencies.openIdentity = [fileStore] {
      InMemoryDeviceKeyStore deviceKeys;
      return std::make_unique<IdentityStore>(fileStore, deviceKeys);
    };
    dependencies.resetIdentity = [fileStore] {
      InMemoryDeviceKeyStore deviceKeys;
      IdentityStore::resetIdentity(fileStore, deviceKeys);
    };
    dependencies.makeSettings = [fileStore](bool isExistingInstall) {
      return std::make_unique<AppSettings>(AppSettings::standardSettings(), isExistingInstall,
                                           SecretStore::forThisMac(fileStore));
    };
    dependencies.makeAccountLinker = [fileStore](IdentityStore &identity,
                                                 AppModelDependencies::KeyringWork runKeyringWork,
                                                 std::function<void(const QUrl &)> openInBrowser) {
      // The configuration and environment are read when the linker is made, not when apply() runs.
      // The one API address serves both the client and the derivation of the web address, where
      // the overrides also have a say.
      const QUrl apiBaseURL = FHConfig::current().apiBaseURL.url();
      const auto overrides = BackendOverrides::fromEnvironment(BackendOverrides::processEnvironment());
      return std::make_unique<AccountLinker>(
          identity, APIClient(apiBaseURL, APIClient::defaultSession(), APIClient::defaultClientIdentifier()),
          DeviceTokenStore::forThisMac(fileStore), PendingUnlinkStore::forThisMac(fileStore), std::move(runKeyringWork),
          AccountLinker::defaultWebBaseURL(apiBaseURL, overrides), std::move(openInBrowser));
    };
  }
  if (DevelopmentHooks::isOn(DevelopmentHook::loopbackICE)) {
    dependencies.makeCoordinator = [](IdentityStore &identity, TolvaneCore::SessionRole role, DesktopBackend &desktop,
                                      ClipboardSecrets &clipboardSecrets) {
      // Only the session options differ; the four arguments are passed through to the standard
      // factory.
      return AppModel::makeStandardCoordinator(identity, role, desktop, clipboardSecrets,
                                               PeerSessionOptions{.pinLoopbackForTests = true});
    };
  }
}

}  // namespace farhand
