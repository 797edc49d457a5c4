/*
 * Exercises keychain items, the typed blob stores and the in-memory stores through saving,
 * loading, removing and refusing, without a real keyring. The item and blob tests create their own
 * InMemoryKeychainBackend and pass it to the object under test, so a test can look behind that
 * object to see where bytes landed or whether the backend was called. Two outcomes are kept
 * strictly apart: a missing item comes back as an empty result, while a failure is thrown as a
 * KeychainError. errorOf turns such a throw into a value that can be compared.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Identity/KeychainBlobs.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/KeychainStatus.h"
#include "InMemoryKeychainBackend.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the call and hands back the KeychainError it throws. Other exception types are not caught
// here, so they end the test as a failure instead of being mistaken for the expected error.
template <typename Call>
KeychainError errorOf(Call &&call) {
  try {
    call();
  } catch (const KeychainError &error) {
    return error;
  }
  // ADD_FAILURE records the failure and carries on, which a function returning a value needs,
  // since the ASSERT macros return void. The error returned next is only a filler: the test has
  // already failed, even if the caller happens to compare against that same value.
  ADD_FAILURE() << "no KeychainError";
  return KeychainError::readBackMismatch();
}

}  // namespace

TEST(KeychainItem, SavesInPlaceReadsBackAndRemoves) {
  InMemoryKeychainBackend backend;
  KeychainItem item("device-token", SecretStorageMode::login, "TEAM.com.quend.tamberlowen", false, backend);
  EXPECT_FALSE(item.read());
  // A leading zero would end a C string at once, and 0xff never occurs in UTF-8, so these bytes
  // survive only if they are handled as raw data with a length.
  const Bytes first = {0x00, 0xff, 'a'};
  item.save(first);
  // The first argument of peek picks the side: false for the login keyring, true for data
  // protection. This must be an ASSERT because the result is dereferenced further down.
  const auto created = backend.peek(false, "device-token");
  ASSERT_TRUE(created);
  // Invalid as UTF-8, because 0x28 cannot follow 0xc3, and the final zero would be lost if the
  // length were found by scanning: 2 bytes instead of 3.
  const Bytes second = {0xc3, 0x28, 0x00};
  item.save(second);
  EXPECT_EQ(item.load(), second);
  // Updated in place: the creation date stays, and no data-protection copy exists.
  EXPECT_EQ(item.read()->createdAt, created->createdAt);
  EXPECT_FALSE(backend.peek(true, "device-token"));
  item.remove();
  // The second removal finds nothing and must still return without throwing, so callers need not
  // check for the item first.
  item.remove();
  EXPECT_FALSE(item.load());
}

// Each item is refused for its own reason: the first because it is sealed, the second because it
// asks for data protection without an access group. A missing group alone is no obstacle in login
// mode, as other tests here show.
TEST(KeychainItem, SealedAndUnsignedItemsNeverTouchTheKeychain) {
  InMemoryKeychainBackend backend;
  KeychainItem sealed("access-code", SecretStorageMode::login, std::nullopt, true, backend);
  KeychainItem unsignedItem("access-code", SecretStorageMode::dataProtection, std::nullopt, false, backend);
  const Bytes data = {1};
  for (KeychainItem *item : {&sealed, &unsignedItem}) {
    const auto expected = item->sealed ? KeychainError::downgradeRefused() : KeychainError::unsignedBuild();
    EXPECT_EQ(errorOf([&] { item->read(); }), expected);
    EXPECT_EQ(errorOf([&] { item->save(data); }), expected);
    EXPECT_EQ(errorOf([&] { item->remove(); }), expected);
  }
  // Two items times three operations gives six refusals, and the count stays 0 only if each one is
  // decided before the backend is reached.
  EXPECT_EQ(backend.calls(), 0);
  EXPECT_EQ(KeychainError::downgradeRefused().description(),
            "Tamberlowen could not reach the login keyring it keeps this computer's secrets in, and will not put them anywhere "
            "weaker. Quit Tamberlowen and open it again.");
  EXPECT_EQ(KeychainError::unsignedBuild().description(),
            "This build cannot reach the protected keyring and has no access group.");
}

// A backend failure must surface with its own status from load, save and remove alike. If load
// returned an empty result instead, a caller could take a locked keyring for a missing secret and
// create a new one.
TEST(KeychainItem, FailuresAreStatusesNeverAbsentOrSuccess) {
  const struct {
    KeychainStatus status;
    const char *sentence;
  } cases[] = {
      {KeychainStatus::unreachable,
       "The login keyring could not hold this computer's secrets (no keyring service is running in this desktop "
       "session). Sign in to a desktop session that starts a keyring service, or start your desktop's keyring "
       "service. Quit Tamberlowen and open it again."},
      {KeychainStatus::noDefaultKeyring,
       "The login keyring could not hold this computer's secrets (there is no default keyring, and creating one was "
       "declined or could not be asked for). Choose a password for the new keyring when you are asked, or create a "
       "default keyring with your desktop's password manager. Quit Tamberlowen and open it again."},
      {KeychainStatus::locked,
       "The login keyring could not hold this computer's secrets (the keyring is locked, and unlocking it was "
       "declined or failed). Enter the keyring's password when you are asked, or unlock the keyring with your "
       "desktop's password manager. Quit Tamberlowen and open it again."},
      {KeychainStatus::unreadable,
       "The login keyring could not hold this computer's secrets (an item Tamberlowen keeps in the keyring cannot be "
       "read). Unlock the keyring with your desktop's password manager and check that it opens. Quit Tamberlowen and "
       "open it again."},
      {KeychainStatus::serviceFailure,
       "The login keyring could not hold this computer's secrets (the keyring service refused to store or remove an "
       "item). Check that the keyring is unlocked with your desktop's password manager. Quit Tamberlowen and open it "
       "again."},
      // A status without words of its own still names no number.
      {static_cast<KeychainStatus>(-4242),
       "The login keyring could not hold this computer's secrets (the keyring service gave an answer Tamberlowen does "
       "not understand). Check that the keyring is unlocked with your desktop's password manager. Quit Tamberlowen "
       "and open it again."},
  };
  // A new backend per case keeps one injected failure from leaking into the next. Six statuses
  // times three operations gives 18 errors to check.
  for (const auto &c : cases) {
    InMemoryKeychainBackend backend;
    // The item is stored before the failure is injected, so the errors below cannot stem from its
    // absence.
    backend.put(false, "peer-codes", {1, 2}, std::nullopt);
    backend.failAccount("peer-codes", c.status);
    KeychainItem item("peer-codes", SecretStorageMode::login, std::nullopt, false, backend);
    for (const auto &error :
         {errorOf([&] { item.load(); }), errorOf([&] { item.save(Bytes{3}); }), errorOf([&] { item.remove(); })}) {
      EXPECT_EQ(error, KeychainError::status(c.status));
      EXPECT_EQ(error.description(), c.sentence);
    }
  }
}

// The group "G" is passed to both queries, but only the data-protection one carries it; the login
// query must leave it out.
TEST(KeychainItem, QueryAndCounterpart) {
  const auto login = KeychainItem::query("host-settings", SecretStorageMode::login, "G");
  EXPECT_EQ(login.service, "com.quend.tamberlowen");
  EXPECT_EQ(login.account, "host-settings");
  EXPECT_FALSE(login.dataProtection);
  EXPECT_FALSE(login.accessGroup);
  const auto protectedQuery = KeychainItem::query("host-settings", SecretStorageMode::dataProtection, "G");
  EXPECT_TRUE(protectedQuery.dataProtection);
  EXPECT_EQ(protectedQuery.accessGroup, "G");

  InMemoryKeychainBackend backend;
  // Built sealed on purpose: the counterpart changes the mode but must stay sealed, or switching
  // modes would become a way round the refusal. It also keeps the access group, even though a
  // login query does not use it.
  const KeychainItem item("a", SecretStorageMode::dataProtection, "G", true, backend);
  const KeychainItem other = item.counterpart();
  EXPECT_EQ(other.mode, SecretStorageMode::login);
  EXPECT_EQ(other.account, "a");
  EXPECT_EQ(other.accessGroup, "G");
  EXPECT_TRUE(other.sealed);
}

// Both stores share one backend, so only the account names keep their items apart.
TEST(KeychainBlobs, ItemsAreNamedByTheAccountRawValue) {
  InMemoryKeychainBackend backend;
  KeychainBlobs<SecretAccount> secrets(SecretStorageMode::login, std::nullopt, false, backend);
  KeychainBlobs<DeviceKeyAccount> keys(SecretStorageMode::login, std::nullopt, false, backend);
  secrets.save(Bytes{7}, SecretAccount::deviceIDCertificate);
  keys.save(Bytes{8}, DeviceKeyAccount::software);
  // Peeking by the literal name checks the stored name itself; a save and load through the same
  // store would agree even if both used a wrong one.
  EXPECT_EQ(backend.peek(false, "device-id-cert")->data, Bytes{7});
  EXPECT_EQ(backend.peek(false, "device-key-software")->data, Bytes{8});
  EXPECT_EQ(secrets.load(SecretAccount::deviceIDCertificate), Bytes{7});
  secrets.remove(SecretAccount::deviceIDCertificate);
  EXPECT_FALSE(secrets.load(SecretAccount::deviceIDCertificate));
}

TEST(Accounts, RawValuesOrderAndReset) {
  std::vector<std::string_view> names;
  for (const auto account : SecretAccount::allCases)
    names.push_back(SecretAccount(account).rawValue());
  // Compares names and order together. Items are stored under these names, so changing one would
  // leave secrets already saved under the old name unfound.
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"access-code", "peer-codes", "trusted-controllers", "guess-counters",
                                           "device-id-cert", "host-key-pins", "pending-host-keys", "host-settings"}));
  for (const auto account : SecretAccount::allCases) {
    EXPECT_EQ(SecretAccount::fromRawValue(SecretAccount(account).rawValue()), SecretAccount(account));
    // Of the eight accounts, only hostSettings is expected to survive a reset.
    EXPECT_EQ(SecretAccount(account).survivesReset(), account == SecretAccount::hostSettings);
  }
  // Lookup is exact: different capitals do not match, and neither does "device-token", which is a
  // usable item name elsewhere but not a SecretAccount.
  EXPECT_FALSE(SecretAccount::fromRawValue("Access-Code"));
  EXPECT_FALSE(SecretAccount::fromRawValue("device-token"));
  EXPECT_EQ(DeviceKeyAccount(DeviceKeyAccount::secureEnclave).rawValue(), "device-key");
  EXPECT_EQ(DeviceKeyAccount(DeviceKeyAccount::software).rawValue(), "device-key-software");
}

TEST(InMemoryStores, SealedFailsEverythingAndKeepsContents) {
  InMemorySecretStore secrets;
  InMemoryDeviceKeyStore keys;
  secrets.save(Bytes{1}, SecretAccount::accessCode);
  keys.save(Bytes{2}, DeviceKeyAccount::software);
  secrets.isSealed = keys.isSealed = true;
  // The sealed in-memory stores report the unreachable status, whereas a sealed KeychainItem
  // throws downgradeRefused.
  const auto sealedError = KeychainError::status(KeychainStatus::unreachable);
  EXPECT_EQ(errorOf([&] { secrets.load(SecretAccount::accessCode); }), sealedError);
  EXPECT_EQ(errorOf([&] { secrets.save(Bytes{9}, SecretAccount::accessCode); }), sealedError);
  EXPECT_EQ(errorOf([&] { secrets.remove(SecretAccount::accessCode); }), sealedError);
  EXPECT_EQ(errorOf([&] { keys.load(DeviceKeyAccount::software); }), sealedError);
  EXPECT_EQ(errorOf([&] { keys.save(Bytes{9}, DeviceKeyAccount::software); }), sealedError);
  EXPECT_EQ(errorOf([&] { keys.remove(DeviceKeyAccount::software); }), sealedError);
  // Unsealing shows that the refused calls changed nothing: the values are still 1 and 2, not the
  // 9 that was offered, and the refused removals deleted neither.
  secrets.isSealed = keys.isSealed = false;
  EXPECT_EQ(secrets.load(SecretAccount::accessCode), Bytes{1});
  EXPECT_EQ(keys.load(DeviceKeyAccount::software), Bytes{2});
  // Nothing was ever saved for this account, so this covers removing an absent entry.
  secrets.remove(SecretAccount::peerCodes);
  EXPECT_FALSE(secrets.load(SecretAccount::peerCodes));
}
