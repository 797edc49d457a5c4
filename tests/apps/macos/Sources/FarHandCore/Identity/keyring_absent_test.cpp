// Opening this computer's identity on a session bus where no Secret Service runs and none can be
// started (see tests/support/with-private-buses.sh): the unreachable sentence, in plain words, and
// nothing written, in the clear or otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainStatus.h"
#include "QtTestLoop.h"

namespace {

TEST(KeyringAbsent, OpeningTheIdentitySaysNoKeyringServiceRunsAndWritesNothing) {
  farhand::testing::testApplication();
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through with-private-buses.sh";
  // A writable array is needed because mkdtemp replaces the six X characters in place.
  char home[] = "/tmp/keyring-absent-XXXXXX";
  ASSERT_NE(::mkdtemp(home), nullptr);
  ::setenv("XDG_DATA_HOME", home, 1);
  // Asked for only after XDG_DATA_HOME points at the temporary folder. The check that follows
  // stops the test before an identity could be opened in the user's real data directory.
  const std::filesystem::path folder = IdentityFileStore::systemDefaultDirectory();
  ASSERT_TRUE(folder.string().starts_with(home));

  // Stays empty if opening succeeds, which the ASSERT after the try block then reports.
  std::optional<KeychainError> failure;
  try {
    const auto keys = IdentityStore::keychainDeviceKeys();
    IdentityStore store(IdentityFileStore(folder), *keys);
  } catch (const KeychainError &error) {
    failure = error;
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, KeychainError::status(KeychainStatus::unreachable));
  EXPECT_EQ(failure->description(),
            "The login keyring could not hold this computer's secrets (no keyring service is running in this desktop "
            "session). Sign in to a desktop session that starts a keyring service, or start your desktop's keyring "
            "service. Quit Tamberlowen and open it again.");
  // With an error code, exists returns false instead of throwing when the path cannot be examined.
  std::error_code ignored;
  EXPECT_FALSE(std::filesystem::exists(folder / "identity.json", ignored));
  // Each regular file adds 1 and each directory 0, so empty folders left by the attempt are
  // accepted. The walk starts at the temporary root, which also catches files written outside the
  // identity folder.
  std::size_t files = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(home)) files += entry.is_regular_file();
  EXPECT_EQ(files, 0u) << "nothing written in the clear instead";
  std::filesystem::remove_all(home);
}

}  // namespace
