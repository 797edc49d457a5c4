// The identity store in keychain mode against a real Secret Service (see
// tests/support/with-secret-service.sh): the system default identity folder lies in the wrapper's
// temporary XDG_DATA_HOME, and every secret and the device key live in its private keyring.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/SecretStorage.h"
#include "QtTestLoop.h"

namespace {

nlohmann::json fileJSON(const IdentityFileStore &files) {
  std::ifstream in(files.fileURL());
  return nlohmann::json::parse(in);
}

TEST(IdentityStoreKeychain, DefaultFolderKeepsTheIdentityInTheKeychainUntilReset) {
  farhand::testing::testApplication();
  const char *dataHome = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(dataHome, nullptr);
  ASSERT_TRUE(std::string(dataHome).starts_with("/tmp/")) << "never the user's own folder";
  const IdentityFileStore files(IdentityFileStore::systemDefaultDirectory());
  ASSERT_TRUE(files.isDefaultLocation());
  ASSERT_FALSE(IdentityStore::usesDevFileIdentity(files));
  const auto keys = IdentityStore::keychainDeviceKeys();

  std::string deviceID, publicKey, code;
  {
    const IdentityStore store(files, *keys);
    deviceID = store.deviceID();
    publicKey = store.publicKeyBase64();
    code = store.accessCode();
    EXPECT_EQ(store.keyStorage(), DeviceKeyStorage::keychain());
    EXPECT_EQ(store.secretStorageMode(), SecretStorage::mode());
    // The login keyring is the strongest protection this computer allows: no warning, and no
    // line speaks of hardware this computer does not have.
    const KeyProtectionSummary protection = store.keyProtection();
    EXPECT_TRUE(protection.isStrongest);
    EXPECT_FALSE(protection.sentence);
    EXPECT_EQ(protection.details,
              (std::vector<std::string>{"Key storage: Software key in the login keyring, this device only",
                                        "Kept in this computer's login keyring. Another app running as you could read "
                                        "it."}));
    EXPECT_TRUE(keys->load(DeviceKeyAccount::software));
    EXPECT_EQ(SecretStore::forThisMac(files).accessCode(), code);
    EXPECT_EQ(fileJSON(files)["keyStorage"], "keychain");
    EXPECT_FALSE(fileJSON(files).contains("privateKey"));
    EXPECT_FALSE(fileJSON(files).contains("accessCode"));
    store.secrets().saveHostSettings(HostSettings{.unattendedAccess = true});
  }
  {
    const IdentityStore again(files, *keys);
    EXPECT_EQ(again.deviceID(), deviceID);
    EXPECT_EQ(again.publicKeyBase64(), publicKey);
    EXPECT_EQ(again.accessCode(), code);
  }

  IdentityStore::resetIdentity(files, *keys);
  EXPECT_FALSE(std::filesystem::exists(files.fileURL()));
  EXPECT_FALSE(keys->load(DeviceKeyAccount::software));
  EXPECT_FALSE(keys->load(DeviceKeyAccount::secureEnclave));
  EXPECT_FALSE(SecretStore::forThisMac(files).accessCode());
  EXPECT_EQ(SecretStore::forThisMac(files).hostSettings(), HostSettings{.unattendedAccess = true});

  const IdentityStore fresh(files, *keys);
  EXPECT_NE(fresh.publicKeyBase64(), publicKey);
  EXPECT_NE(fresh.accessCode(), code);
  EXPECT_FALSE(fresh.isServerRegistered());
}

}  // namespace
