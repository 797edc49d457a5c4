// The device-token and pending sign-out stores over memory and owner-only files, and the token's
// expiry rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "FarHandCore/Account/DeviceTokenFile.h"
#include "FarHandCore/Account/DeviceTokenStore.h"
#include "FarHandCore/Account/DeviceTokenStoreError.h"
#include "FarHandCore/Account/InMemoryDeviceTokenStore.h"
#include "FarHandCore/Account/PendingUnlinkStore.h"
#include "FarHandCore/Identity/KeychainError.h"

namespace {

using namespace farhand;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The odd 123 ms at the end would be lost if a store or the expiry kept whole seconds only.
const DeviceToken sample{"tok-secret", "123456789", "acc-1", std::nullopt, 1'800'000'000'123};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The mask drops the file type and keeps the permission, set-id and sticky bits. The structure
// starts zeroed, so a path that cannot be looked up gives 0 and fails the comparisons below.
mode_t permissions(const fs::path &path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    // A writable array, because mkdtemp puts the chosen name over the X characters in place; a
    // string literal could not be passed here.
    char pattern[] = "/tmp/account-store.XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TemporaryFolder() { fs::remove_all(path_); }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

TEST(DeviceTokenTest, NeedsRefreshWithLessThanSevenDaysLeft) {
  const auto now = DeviceToken::Clock::now();
  // The cast cuts the time down to whole milliseconds, which can move the expiry slightly earlier.
  // A token with exactly seven days left could then count as having less, so the border case below
  // adds one second.
  const auto tokenExpiringIn = [&](auto left) {
    DeviceToken token = sample;
    token.expiresAt = std::chrono::duration_cast<std::chrono::milliseconds>((now + left).time_since_epoch()).count();
    return token;
  };
  EXPECT_FALSE(tokenExpiringIn(7 * 24h + 1s).needsRefresh(now));
  EXPECT_FALSE(tokenExpiringIn(8 * 24h).needsRefresh(now));
  EXPECT_TRUE(tokenExpiringIn(6 * 24h).needsRefresh(now));
  // A token that has already expired is also reported as needing a refresh, so callers need no
  // separate test for it.
  EXPECT_TRUE(tokenExpiringIn(-1h).needsRefresh(now));
  EXPECT_EQ(sample.expiry().time_since_epoch(), std::chrono::milliseconds(1'800'000'000'123));
}

TEST(DeviceTokenTest, TakesEverythingButTheLifetimeFromAGrant) {
  // The 5 is the expiry and is kept; the 3600 is the lifetime and has no place in the stored
  // token.
  const DeviceTokenGrant grant{"t", 5, 3600, "1", "a", "me@example.com"};
  EXPECT_EQ(DeviceToken::fromGrant(grant), (DeviceToken{"t", "1", "a", "me@example.com", 5}));
}

TEST(DeviceTokenStoreTest, KeepsRecordsWholeAndLeavesOutAnAbsentEmail) {
  // The test keeps its own pointer to the memory behind the store, so it can look at the raw bytes
  // as well as at what load() returns.
  auto blobs = std::make_shared<InMemoryDeviceTokenStore>();
  const DeviceTokenStore tokens(blobs);
  EXPECT_EQ(tokens.load(), std::nullopt);
  tokens.save(sample);
  EXPECT_EQ(tokens.load(), sample);
  // An absent address is left out of the JSON altogether, not written as null.
  EXPECT_FALSE(nlohmann::json::parse(*blobs->blob).contains("accountEmail"));

  auto withEmail = sample;
  withEmail.accountEmail = "me@example.com";
  tokens.save(withEmail);
  EXPECT_EQ(tokens.load(), withEmail);
  tokens.remove();
  EXPECT_EQ(tokens.load(), std::nullopt);
  EXPECT_NO_THROW(tokens.remove());

  const PendingUnlinkStore pending(std::make_shared<InMemoryDeviceTokenStore>());
  pending.save(PendingUnlink{"123456789", "tok"});
  EXPECT_EQ(pending.load(), (PendingUnlink{"123456789", "tok"}));
}

TEST(DeviceTokenStoreTest, BytesThatAreNotTheRecordAreUnreadableAndStay) {
  const auto unreadable = DeviceTokenStoreError::unreadable("it is not in the expected format");
  EXPECT_STREQ(unreadable.what(),
               "This computer's stored account token could not be read (it is not in the expected format).");
  // In order: the expiry is missing, the expiry is text, the optional address is a number, the
  // text is not JSON, and the bytes are empty. The last must be an error as well, since only a
  // record that is not there loads as none.
  const std::vector<std::string> tokenTexts = {
      R"({"token":"t","deviceId":"1","accountId":"a"})",
      R"({"token":"t","deviceId":"1","accountId":"a","expiresAt":"soon"})",
      R"({"token":"t","deviceId":"1","accountId":"a","expiresAt":1,"accountEmail":5})",
      "not json",
      "",
  };
  for (const auto &text : tokenTexts) {
    auto blobs = std::make_shared<InMemoryDeviceTokenStore>();
    // Set directly, because save() could not produce such bytes.
    blobs->blob = bytes(text);
    try {
      DeviceTokenStore(blobs).load();
      ADD_FAILURE() << text;
    } catch (const DeviceTokenStoreError &error) {
      EXPECT_EQ(error, unreadable);
    }
    // The bytes must outlast the failed load, so that reading does not destroy what it could not
    // understand.
    EXPECT_EQ(blobs->blob, bytes(text));
  }
  auto blobs = std::make_shared<InMemoryDeviceTokenStore>();
  blobs->blob = bytes(R"({"deviceId":"1"})");
  EXPECT_THROW(PendingUnlinkStore(blobs).load(), DeviceTokenStoreError);
}

// A store that cannot be reached must throw from load() too; an empty result would look like a
// signed-out computer. The KeychainError comes through as it is, not turned into a
// DeviceTokenStoreError.
TEST(DeviceTokenStoreTest, ASealedStoreRefusesEveryCallAndKeepsItsBytes) {
  auto blobs = std::make_shared<InMemoryDeviceTokenStore>();
  const DeviceTokenStore tokens(blobs);
  tokens.save(sample);
  // A copy taken before sealing, so the last check can tell whether the refused save or remove
  // still changed something.
  const auto kept = blobs->blob;
  blobs->isSealed = true;
  const std::vector<std::function<void()>> calls = {[&] { tokens.load(); }, [&] { tokens.save(sample); },
                                                    [&] { tokens.remove(); }};
  for (const auto &call : calls) {
    try {
      call();
      ADD_FAILURE() << "a sealed store answered";
    } catch (const KeychainError &error) {
      EXPECT_EQ(error, KeychainError::status(KeychainStatus::unreachable));
    }
  }
  EXPECT_EQ(blobs->blob, kept);
}

TEST(DeviceTokenStoreTest, ADeveloperFolderKeepsOwnerOnlyFilesBesideItsIdentity) {
  TemporaryFolder folder;
  // This subfolder does not exist yet. Removing and loading must cope with that, and the first
  // save creates it with mode 0700.
  const IdentityFileStore fileStore(folder.path() / "dev-identity");
  const auto tokens = DeviceTokenStore::forThisMac(fileStore);
  const auto pending = PendingUnlinkStore::forThisMac(fileStore);
  EXPECT_NO_THROW(tokens.remove());
  EXPECT_EQ(tokens.load(), std::nullopt);

  tokens.save(sample);
  pending.save(PendingUnlink{"1", "t"});
  const auto tokenFile = folder.path() / "dev-identity" / "device-token.json";
  const auto pendingFile = folder.path() / "dev-identity" / "pending-unlink.json";
  EXPECT_EQ(permissions(folder.path() / "dev-identity"), 0700u);
  EXPECT_EQ(permissions(tokenFile), 0600u);
  EXPECT_EQ(permissions(pendingFile), 0600u);
  EXPECT_EQ(tokens.load(), sample);

  ::chmod(tokenFile.c_str(), 0644);
  // Loading has a side effect: a file that others could read, here 0644, is still accepted but set
  // back to 0600.
  EXPECT_EQ(tokens.load(), sample);
  EXPECT_EQ(permissions(tokenFile), 0600u);

  tokens.remove();
  EXPECT_FALSE(fs::exists(tokenFile));
  // Each record has its own file, so removing the token keeps a pending sign-out for later.
  EXPECT_TRUE(fs::exists(pendingFile));
  EXPECT_EQ(DeviceTokenFile(folder.path()).fileURL(), folder.path() / "device-token.json");
}

}  // namespace
