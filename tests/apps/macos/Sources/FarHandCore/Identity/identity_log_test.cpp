/*
 * Pins down the exact lines that the identity code writes to standard error and the wording of its
 * errors. Each test starts a capture just before the call of interest and compares the whole text,
 * so an extra, missing or reordered line fails. Failures are provoked through a write hook that
 * throws on demand and through in-memory stores that can be sealed.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Identity/DeviceKeyPolicy.h"
#include "FarHandCore/Identity/DeviceKeyStorageError.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Identity/KeychainDeviceKey.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/SecretStorage.h"

TEST(IdentityLog, LaunchDecisionIsLoggedOnce) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(SecretStorage::mode(), SecretStorageMode::login);
  // Both calls fall inside one capture that expects a single line, so the second must not log
  // again. An earlier mode() call in the same process would use up that line before the capture
  // starts.
  EXPECT_EQ(SecretStorage::mode(), SecretStorageMode::login);
  EXPECT_FALSE(SecretStorage::downgradeRefused());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[fh] INFO keychain: secrets use the login keychain\n");
}

TEST(IdentityLog, ReplacingAStoredDeviceKeyIsAnError) {
  InMemoryDeviceKeyStore store;
  KeychainDeviceKey::create(store);
  // A copy is needed here: create overwrites this entry, and a reference would later compare the
  // new key with itself.
  const auto first = store.blobs.at(DeviceKeyAccount::software);
  testing::internal::CaptureStderr();
  KeychainDeviceKey::create(store);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[fh] ERROR identity: a new device key replaces the one stored in the login keyring\n");
  EXPECT_NE(store.blobs.at(DeviceKeyAccount::software), first);
  // Adopting the same key again replaces nothing.
  testing::internal::CaptureStderr();
  KeychainDeviceKey::adopt(DeviceKey::fromRawPrivateKey(store.blobs.at(DeviceKeyAccount::software)), store);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(IdentityLog, DetailsShowWithDiagnosticsOn) {
  EXPECT_STREQ(DeviceKeyStorageError::notStoredSecurely("OSStatus -1").what(),
               "Tamberlowen could not store this computer\u2019s credentials safely, so it will not create them at all. "
               "Restart this computer and open Tamberlowen again. (OSStatus -1)");
  testing::internal::CaptureStderr();
  // The policy takes the failure as an exception_ptr and appends its description to the log line,
  // so the cause stays visible.
  DeviceKeyPolicy::existingFileKey(std::make_exception_ptr(KeychainError::status(KeychainStatus::locked)));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[fh] ERROR identity: the legacy file key could not be moved to the login keyring; using it for this launch "
      "only: " +
          KeychainError::status(KeychainStatus::locked).description() + "\n");
}

TEST(IdentityLog, UnwrittenRegistrationAndFailedResetRemovalsAreErrors) {
  char pattern[] = "/tmp/identity-log-test-XXXXXX";
  const std::filesystem::path directory = mkdtemp(pattern);
  bool failWrites = false;
  // The hook captures failWrites by reference, so the store can write its file normally at first
  // and start failing when the flag is flipped.
  const IdentityFileStore files(directory, [&] {
    if (failWrites) throw IdentityFileError::io("Could not write identity.json: disk full");
  });
  InMemoryDeviceKeyStore keys;
  auto secrets = std::make_shared<InMemorySecretStore>();
  {
    IdentityStore store(files, keys, SecretStore(secrets), true);
    // Set only after the constructor has written the new identity; set earlier, it would make that
    // first write fail.
    failWrites = true;
    testing::internal::CaptureStderr();
    // The failed write is logged and does not throw.
    store.markServerRegistered();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[fh] ERROR identity: the registration could not be written to the identity file: Could not write "
              "identity.json: disk full\n");
  }

  secrets->isSealed = true;
  testing::internal::CaptureStderr();
  // Every removal fails on the sealed store. The reset still tries each record and logs each
  // failure before it throws, as the seven expected lines show.
  EXPECT_THROW(IdentityStore::resetIdentity(files, keys, SecretStore(secrets)), IdentityFileError);
  const auto logged = testing::internal::GetCapturedStderr();
  const std::string sealed = KeychainError::status(KeychainStatus::unreachable).description();
  std::string expected;
  // The order matters: the log is compared as one string, so this list follows the order in which
  // the reset removes the records.
  for (const char *record : {"access-code", "peer-codes", "trusted-controllers", "guess-counters", "device-id-cert",
                             "host-key-pins", "pending-host-keys"})
    expected += std::string("[fh] ERROR identity: the reset could not remove ") + record + ": " + sealed + "\n";
  EXPECT_EQ(logged, expected);
  // The throw came before the identity file was removed, so the identity is still there for
  // another attempt.
  EXPECT_TRUE(std::filesystem::exists(directory / "identity.json"));
  std::filesystem::remove_all(directory);
}
