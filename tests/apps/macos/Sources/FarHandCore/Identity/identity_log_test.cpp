#include <gtest/gtest.h>

#include "FarHandCore/Identity/DeviceKeyPolicy.h"
#include "FarHandCore/Identity/DeviceKeyStorageError.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/KeychainDeviceKey.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/SecretStorage.h"

TEST(IdentityLog, LaunchDecisionIsLoggedOnce) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(SecretStorage::mode(), SecretStorageMode::login);
  EXPECT_EQ(SecretStorage::mode(), SecretStorageMode::login);
  EXPECT_FALSE(SecretStorage::downgradeRefused());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[fh] INFO keychain: secrets use the login keychain\n");
}

TEST(IdentityLog, ReplacingAStoredDeviceKeyIsAnError) {
  InMemoryDeviceKeyStore store;
  KeychainDeviceKey::create(store);
  const auto first = store.blobs.at(DeviceKeyAccount::software);
  testing::internal::CaptureStderr();
  KeychainDeviceKey::create(store);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[fh] ERROR identity: a new device key replaces the one stored in the Keychain\n");
  EXPECT_NE(store.blobs.at(DeviceKeyAccount::software), first);
  // Adopting the same key again replaces nothing.
  testing::internal::CaptureStderr();
  KeychainDeviceKey::adopt(DeviceKey::fromRawPrivateKey(store.blobs.at(DeviceKeyAccount::software)), store);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(IdentityLog, DetailsShowWithDiagnosticsOn) {
  EXPECT_STREQ(DeviceKeyStorageError::notStoredSecurely("OSStatus -1").what(),
               "Tamberlowen could not store this Mac\u2019s credentials safely, so it will not create them at all. "
               "Restart this Mac and open Tamberlowen again. (OSStatus -1)");
  testing::internal::CaptureStderr();
  DeviceKeyPolicy::existingFileKey(std::make_exception_ptr(KeychainError::status(-25308)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[fh] ERROR identity: the legacy file key could not be moved to the Keychain; using it for this launch "
            "only: The Keychain could not hold this Mac's secrets (the keyring is locked and was not unlocked).\n");
}
