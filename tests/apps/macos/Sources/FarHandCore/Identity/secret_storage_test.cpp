/*
 * Checks how the place for secrets is chosen: a mode can be declared in a property list, and the
 * actual one is decided from the access group and whether the data-protection keychain works.
 * Comparing the two tells whether a start has to be refused as a downgrade. The usability answer
 * comes from a probe that writes, reads back and removes a throwaway item, tested here against an
 * in-memory backend and one that returns wrong bytes.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Identity/KeychainAccessGroup.h"
#include "FarHandCore/Identity/KeychainStatus.h"
#include "FarHandCore/Identity/SecretStorage.h"
#include "FarHandCore/Identity/SecretStorageMode.h"
#include "InMemoryKeychainBackend.h"

TEST(SecretStorageMode, Declared) {
  // Surrounding white space is ignored but letter case counts, so " dataProtection\n" is accepted
  // and "DataProtection" is not. A null list, a number, an empty string or a different key all
  // read as nothing declared, without an exception.
  const struct {
    nlohmann::json propertyList;
    std::optional<SecretStorageMode> declared;
  } cases[] = {
      {nlohmann::json::object(), std::nullopt},
      {nullptr, std::nullopt},
      {{{"TOLVANESecretStorageMode", "dataProtection"}}, SecretStorageMode::dataProtection},
      {{{"TOLVANESecretStorageMode", " dataProtection\n"}}, SecretStorageMode::dataProtection},
      {{{"TOLVANESecretStorageMode", "login"}}, SecretStorageMode::login},
      {{{"TOLVANESecretStorageMode", "DataProtection"}}, std::nullopt},
      {{{"TOLVANESecretStorageMode", 1}}, std::nullopt},
      {{{"TOLVANESecretStorageMode", ""}}, std::nullopt},
      {{{"OtherKey", "login"}}, std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SecretStorageMode::declared(c.propertyList), c.declared) << c.propertyList;
}

TEST(SecretStorageMode, DecisionAndRefusal) {
  using M = SecretStorageMode;
  // Data protection needs both an access group and a usable keychain; if either is missing, the
  // answer is login.
  EXPECT_EQ(M::decide(std::nullopt, true), M::login);
  EXPECT_EQ(M::decide("G", false), M::login);
  EXPECT_EQ(M::decide("G", true), M::dataProtection);
  // The first argument is the declared mode and the second the actual one. Of these pairs only
  // declared data protection with actual login is refused; moving up is fine, and with nothing
  // declared there is no promise to break.
  EXPECT_TRUE(M::refusesDowngrade(M::dataProtection, M::login));
  EXPECT_FALSE(M::refusesDowngrade(M::dataProtection, M::dataProtection));
  EXPECT_FALSE(M::refusesDowngrade(M::login, M::login));
  EXPECT_FALSE(M::refusesDowngrade(M::login, M::dataProtection));
  EXPECT_FALSE(M::refusesDowngrade(std::nullopt, M::login));
  EXPECT_EQ(M(M::login).other(), M::dataProtection);
  EXPECT_EQ(M(M::dataProtection).rawValue(), "dataProtection");
  EXPECT_FALSE(M(M::dataProtection).detailNote());
  EXPECT_EQ(M(M::login).detailNote(),
            "Kept in this computer's login keyring. Another app running as you could read it.");
}

TEST(KeychainAccessGroup, NamedFromTeamIdentifier) {
  EXPECT_EQ(KeychainAccessGroup::named(" \tAB12CD34EF "), "AB12CD34EF.com.quend.tamberlowen");
  // A blank or missing team identifier gives no group at all, not a group name with an empty
  // prefix.
  EXPECT_FALSE(KeychainAccessGroup::named("   "));
  EXPECT_FALSE(KeychainAccessGroup::named(""));
  EXPECT_FALSE(KeychainAccessGroup::named(std::nullopt));
  EXPECT_FALSE(KeychainAccessGroup::current());
}

TEST(SecretStorage, LinuxLaunchUsesTheLoginKeychain) {
  // The output is captured to show that an ordinary start with the login keychain prints no
  // warning.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SecretStorage::accessGroup());
  EXPECT_FALSE(SecretStorage::dataProtectionUsable());
  EXPECT_EQ(SecretStorage::mode(), SecretStorageMode::login);
  EXPECT_FALSE(SecretStorage::declaredMode());
  EXPECT_FALSE(SecretStorage::downgradeRefused());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SecretStorage, ProbeWritesReadsAndAlwaysRemoves) {
  InMemoryKeychainBackend working;
  EXPECT_TRUE(SecretStorage::probe("G", working));
  // A new item costs two calls to write: update runs first, finds nothing, and add follows.
  EXPECT_EQ(working.calls(), 4);  // update, add, read, remove

  // A probe whose read-back differs fails and still removes its item.
  class WrongBytes final : public KeychainBackend {
   public:
    // Everything is passed on to the inner backend, and the bytes are swapped only when a record
    // was found, so the probe fails on the comparison and not on a missing item.
    ReadResult copyMatching(const Query &query) override {
      auto result = inner.copyMatching(query);
      if (result.record) result.record->data = {0x54};
      return result;
    }
    KeychainStatus update(const Query &q, std::span<const std::uint8_t> d) override { return inner.update(q, d); }
    KeychainStatus add(const Query &q, std::span<const std::uint8_t> d) override {
      // The probe picks its own account name, so it is noted here for the lookup after the probe
      // has ended.
      account = q.account;
      EXPECT_TRUE(q.dataProtection);
      EXPECT_EQ(q.accessGroup, "G");
      EXPECT_EQ(q.account.rfind("storage-probe-", 0), 0u);
      return inner.add(q, d);
    }
    KeychainStatus remove(const Query &q) override { return inner.remove(q); }
    InMemoryKeychainBackend inner;
    std::string account;
  } wrong;
  EXPECT_FALSE(SecretStorage::probe("G", wrong));
  EXPECT_FALSE(wrong.inner.peek(true, wrong.account));
}
