// The device-token and pending sign-out stores of the default identity folder against a real
// Secret Service (a private one, started by the test's wrapper).
#include <gtest/gtest.h>

#include "FarHandCore/Account/DeviceTokenStore.h"
#include "FarHandCore/Account/DeviceTokenStoreError.h"
#include "FarHandCore/Account/PendingUnlinkStore.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/SecretStorage.h"

namespace {

using namespace farhand;

// Both stores are made from the same folder but keep separate records, so saving, replacing or
// removing one must leave the other as it was.
TEST(DeviceTokenKeychainTest, TheDefaultFolderKeepsBothRecordsInTheKeychain) {
  const IdentityFileStore fileStore(IdentityFileStore::systemDefaultDirectory());
  const auto tokens = DeviceTokenStore::forThisMac(fileStore);
  const auto pending = PendingUnlinkStore::forThisMac(fileStore);
  // Clears what an earlier run may have left, and shows that removing an absent record is no
  // error.
  EXPECT_NO_THROW(tokens.remove());
  EXPECT_EQ(tokens.load(), std::nullopt);

  const DeviceToken token{"tok-secret", "123456789", "acc-1", "me@example.com", 1'800'000'000'000};
  tokens.save(token);
  pending.save(PendingUnlink{"123456789", "tok-old"});
  EXPECT_EQ(tokens.load(), token);
  EXPECT_EQ(pending.load(), (PendingUnlink{"123456789", "tok-old"}));
  // The default folder must not also get the plain file that a developer folder uses.
  EXPECT_FALSE(std::filesystem::exists(fileStore.directory() / "device-token.json"));

  // Reads past the store, straight from the item of that name, to show where the record really is.
  const KeychainItem item("device-token", SecretStorage::mode(), SecretStorage::accessGroup(), false,
                          SecretStorage::backend());
  ASSERT_TRUE(item.read().has_value());

  auto replaced = token;
  replaced.token = "tok-new";
  // Dropping the address as well checks that a save replaces the whole record and does not merge
  // it with the old one.
  replaced.accountEmail.reset();
  tokens.save(replaced);
  EXPECT_EQ(tokens.load(), replaced);

  tokens.remove();
  EXPECT_EQ(tokens.load(), std::nullopt);
  EXPECT_EQ(pending.load(), (PendingUnlink{"123456789", "tok-old"}));
  pending.remove();
  EXPECT_NO_THROW(pending.remove());
}

TEST(DeviceTokenKeychainTest, AnUnreadableItemFailsAndStays) {
  const IdentityFileStore fileStore(IdentityFileStore::systemDefaultDirectory());
  KeychainItem item("pending-unlink", SecretStorage::mode(), SecretStorage::accessGroup(), false,
                    SecretStorage::backend());
  // The byte 0xff cannot start a JSON text, so decoding must fail.
  const std::vector<std::uint8_t> junk = {0xff, 0x00, '{'};
  item.save(junk);
  EXPECT_THROW(PendingUnlinkStore::forThisMac(fileStore).load(), DeviceTokenStoreError);
  // The failed load must not delete or rewrite the item.
  EXPECT_EQ(item.load(), junk);
  // The Secret Service is shared by the tests of this program, so the junk is taken out again.
  item.remove();
}

}  // namespace
