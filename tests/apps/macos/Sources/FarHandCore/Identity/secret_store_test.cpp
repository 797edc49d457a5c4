/*
 * Checks the typed layer that turns access codes, peer codes, trusted controllers, pins and
 * settings into one JSON record per account. The tests use the store's methods and then look at,
 * or plant, raw bytes in the in-memory store beneath it, which shows both the stored form and the
 * handling of bad records. A change counter reports edits to the trusted controllers and is
 * expected to move on the main thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/SecretStore.h"
#include "FarHandCore/Identity/SecretStoreError.h"
#include "QtTestLoop.h"
#include "TolvaneCore/DevicePublicKey.h"

namespace {

std::string text(const std::vector<std::uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class SecretStoreTest : public ::testing::Test {
 protected:
  // Declared before the store because members are initialised in that order and the store is built
  // from this pointer. The tests keep it to reach the raw records.
  std::shared_ptr<InMemorySecretStore> blobs = std::make_shared<InMemorySecretStore>();
  SecretStore store{blobs};
};

TEST_F(SecretStoreTest, EmptyStoreReadsEmptyValues) {
  EXPECT_TRUE(store.trustedControllers().empty());
  EXPECT_TRUE(store.hostKeyPins().empty());
  EXPECT_FALSE(store.accessCode());
  EXPECT_FALSE(store.peerCode("123456789"));
  EXPECT_FALSE(store.hostSettings());
  EXPECT_EQ(store.deviceIDCertificates("123456789"), DeviceIDCertificates());
}

TEST_F(SecretStoreTest, AccessCodesAreStoredCanonicalAndBadRecordsAreReported) {
  store.saveAccessCode("abcd-efgh-jkmn");
  // Stored as a JSON string, in upper case and without the dashes, so the quotes are part of the
  // record.
  EXPECT_EQ(text(blobs->blobs.at(SecretAccount::accessCode)), "\"ABCDEFGHJKMN\"");
  // Text that is not a valid code is ignored without an exception, and the code saved before
  // stays.
  store.saveAccessCode("not a code");
  EXPECT_EQ(store.accessCode(), "ABCDEFGHJKMN");

  // Two kinds of bad record are told apart: the wrong JSON type throws, while a string that is not
  // a valid code reads as no code.
  blobs->blobs[SecretAccount::accessCode] = bytes("{}");
  EXPECT_THROW(store.accessCode(), SecretStoreError);
  blobs->blobs[SecretAccount::accessCode] = bytes("\"short\"");
  EXPECT_FALSE(store.accessCode());
}

TEST_F(SecretStoreTest, PeerCodesAreRememberedAndForgotten) {
  store.rememberPeerCode("abcd efgh jkmn", "123456789");
  EXPECT_EQ(store.peerCode("123456789"), "ABCDEFGHJKMN");
  store.forgetPeerCode("999999999");
  store.forgetPeerCode("123456789");
  EXPECT_EQ(text(blobs->blobs.at(SecretAccount::peerCodes)), "{}");
  // Forgetting the last peer leaves an empty object behind, but with no record at all, forgetting
  // must not create one.
  blobs->blobs.clear();
  store.forgetPeerCode("123456789");
  EXPECT_FALSE(blobs->blobs.contains(SecretAccount::peerCodes));
}

TEST_F(SecretStoreTest, TrustedControllersUseTheCanonicalKeyWhateverTheEncoding) {
  DeviceKey key;
  const std::string canonical = TolvaneCore::DevicePublicKey::canonical(key.publicKeyBase64());
  const auto first = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
  // Times are kept in whole seconds: the extra 700 ms are dropped, so firstSeen equals first
  // exactly.
  store.recordTrustedController(key.publicKeyBase64(), "123 456 789", first + std::chrono::milliseconds(700));
  // The same key in its canonical encoding updates the existing entry. The empty label does not
  // overwrite the known one, firstSeen stays and lastSeen moves on by 60 s.
  store.recordTrustedController(canonical, "", first + std::chrono::seconds(60));
  const auto controllers = store.trustedControllers();
  ASSERT_EQ(controllers.size(), 1u);
  const auto &entry = controllers.at(canonical);
  EXPECT_EQ(entry.label, "123 456 789");
  EXPECT_EQ(entry.firstSeen, first);
  EXPECT_EQ(entry.lastSeen, first + std::chrono::seconds(60));
  EXPECT_EQ(store.changes()->trustedControllers(), 2);

  // The counter moves for stored changes alone: a text that is no key leaves it at 2, and removing
  // an entry that is already gone leaves it at 3.
  store.recordTrustedController("not a key", "x", first);
  EXPECT_EQ(store.changes()->trustedControllers(), 2);
  store.remove(key.publicKeyBase64());
  EXPECT_EQ(text(blobs->blobs.at(SecretAccount::trustedControllers)), "{}");
  EXPECT_EQ(store.changes()->trustedControllers(), 3);
  store.remove(canonical);
  EXPECT_EQ(store.changes()->trustedControllers(), 3);
}

TEST_F(SecretStoreTest, DiscardEverythingKeepsHostSettingsAndBumpsOnce) {
  store.saveHostSettings(HostSettings{true});
  store.saveAccessCode("ABCDEFGHJKMN");
  store.saveHostKeyPins({{"123456789", "k"}});
  store.discardEverything();
  EXPECT_EQ(blobs->blobs.size(), 1u);
  EXPECT_EQ(store.hostSettings(), HostSettings{true});
  // One step for the whole discard, although several records go. The saves before it did not
  // count, since none of them touched the trusted controllers.
  EXPECT_EQ(store.changes()->trustedControllers(), 1);
}

TEST_F(SecretStoreTest, SealedStoreFailsAndKeepsItsContents) {
  store.saveAccessCode("ABCDEFGHJKMN");
  blobs->isSealed = true;
  // A sealed store must throw and not answer "no code", which a caller could take for a fresh
  // start. The refused save leaves the old code in place.
  EXPECT_THROW(store.accessCode(), KeychainError);
  EXPECT_THROW(store.saveAccessCode("ABCDEFGHJKMP"), KeychainError);
  blobs->isSealed = false;
  EXPECT_EQ(store.accessCode(), "ABCDEFGHJKMN");
}

TEST_F(SecretStoreTest, OlderCertificateFormReadsUnderTheCurrentDeviceID) {
  // A number is no known form of this record and throws. A bare string is accepted as a form, but
  // one that holds no valid certificate gives an empty set.
  blobs->blobs[SecretAccount::deviceIDCertificate] = bytes("42");
  EXPECT_THROW(store.deviceIDCertificates("123456789"), SecretStoreError);
  blobs->blobs[SecretAccount::deviceIDCertificate] = bytes("\"malformed\"");
  EXPECT_EQ(store.deviceIDCertificates("123456789"), DeviceIDCertificates());
}

TEST(SecretStoreChanges, AChangeOnAnotherThreadIsCountedOnTheMainThread) {
  farhand::testing::testApplication();
  std::shared_ptr<SecretStoreChanges> changes;
  qint64 announced = 0;
  std::thread opening([&] {
    // Made on that thread, as the counter of a store opened off the main thread is.
    changes = std::make_shared<SecretStoreChanges>();
    changes->trustedControllersChanged();
  });
  opening.join();
  QObject::connect(changes.get(), &SecretStoreChanges::changed, [&](qint64 count) { announced = count; });
  // The thread has finished, yet the count is still 0: the change waits as an event until the main
  // thread's loop runs in runUntil. Connecting after the join is therefore early enough to catch
  // the signal.
  EXPECT_EQ(changes->trustedControllers(), 0);
  ASSERT_TRUE(farhand::testing::runUntil([&] { return announced == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(changes->trustedControllers(), 1);
}

TEST(SecretStoreError, DescriptionWithoutDiagnostics) {
  // The text shown to the user is general and does not name the account that could not be read.
  EXPECT_EQ(SecretStoreError::unreadable(SecretAccount::hostKeyPins).description(),
            "Tamberlowen could not read what it saved on this computer.");
}

}  // namespace
