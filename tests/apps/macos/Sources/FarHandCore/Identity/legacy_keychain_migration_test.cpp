/*
 * Checks how secrets found in an older keychain are judged and then moved to the one now in use. A
 * state for each account (found, creation date, copy at the destination) goes into decide, which
 * answers adopt, reject, dropLegacy or nothing; run gathers those states from a backend and
 * carries the answers out. The creation date of the device's identity is the yardstick for items
 * that look planted or out of place. The in-memory backend holds both keychains, and the flag
 * passed to put and peek picks one: false for the legacy side, true for the data-protection side.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Identity/KeychainStatus.h"
#include "FarHandCore/Identity/LegacyKeychainMigration.h"
#include "InMemoryKeychainBackend.h"

namespace {

using namespace std::chrono;
using Decision = LegacyKeychainDecision;
using Bytes = std::vector<std::uint8_t>;

// A fixed moment, so that the offsets in the cases below are exact and do not depend on the day
// the tests run.
const sys_seconds identityDate = sys_days(2026y / 3 / 1) + 12h;
const std::string group = "TEAM.com.quend.tamberlowen";

// A state for an item that was found. The copy flag says that the destination already holds an
// item for the same account.
LegacyKeychainState present(std::optional<system_clock::time_point> createdAt, bool copy = false) {
  return {true, createdAt, copy};
}

}  // namespace

TEST(LegacyKeychainMigration, Accounts) {
  // Vectors are compared, so the order counts as well as the names. An account outside this list,
  // such as the "pending-unlink" used further down, is left alone by run.
  EXPECT_EQ(LegacyKeychainMigration::accounts(),
            (std::vector<std::string>{"device-key", "device-key-software", "access-code", "peer-codes",
                                      "trusted-controllers", "guess-counters", "device-id-cert", "host-key-pins",
                                      "pending-host-keys", "host-settings", "device-token"}));
}

TEST(LegacyKeychainMigration, AgeTestAroundTheTolerance) {
  // An access code may be up to five seconds older than the identity, the limit included: 5 s
  // before passes and 5001 ms before does not. A missing date is suspicious for device-token but
  // not for host-settings, and peer-codes and host-key-pins may be far older than the identity.
  const struct {
    const char *account;
    std::optional<system_clock::time_point> createdAt;
    bool suspicious;
  } cases[] = {
      {"access-code", identityDate - 10s, true},     {"access-code", identityDate - 4s, false},
      {"access-code", identityDate - 5s, false},     {"access-code", identityDate - 5001ms, true},
      {"access-code", identityDate + 60s, false},    {"device-token", std::nullopt, true},
      {"host-settings", std::nullopt, false},        {"peer-codes", identityDate - hours(24 * 400), false},
      {"host-key-pins", identityDate - 100s, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(LegacyKeychainMigration::isSuspicious(c.account, c.createdAt, identityDate), c.suspicious) << c.account;
  }
  // Without an identity date there is nothing to measure against, so even host-settings, which
  // passes above with no date of its own, becomes suspicious.
  EXPECT_TRUE(LegacyKeychainMigration::isSuspicious("host-settings", identityDate, std::nullopt));
}

TEST(LegacyKeychainMigration, DecideWithTheCoupling) {
  // The access code is 10 s too old and is rejected, and it takes trusted-controllers and
  // guess-counters with it although both are dated 100 s after the identity. The coupling also
  // beats an existing copy: guess-counters has one and is still rejected, while host-settings,
  // which is not coupled, becomes dropLegacy. The device-token is rejected on its own account, for
  // its missing date.
  const std::map<std::string, LegacyKeychainState> states = {
      {"access-code", present(identityDate - 10s)},
      {"trusted-controllers", present(identityDate + 100s)},
      {"guess-counters", present(identityDate + 100s, true)},
      {"peer-codes", present(identityDate - 1000s)},
      {"device-key-software", present(identityDate - 1000s)},
      {"host-settings", present(std::nullopt, true)},
      {"device-token", present(std::nullopt)},
      {"host-key-pins", LegacyKeychainState{false, std::nullopt, false}},
  };
  const std::map<std::string, Decision> expected = {
      {"access-code", Decision::reject},        {"trusted-controllers", Decision::reject},
      {"guess-counters", Decision::reject},     {"peer-codes", Decision::adopt},
      {"device-key-software", Decision::adopt}, {"host-settings", Decision::dropLegacy},
      {"device-token", Decision::reject},       {"host-key-pins", Decision::nothing},
  };
  // The mode given to decide is that of the keychain the items come from, while run takes the mode
  // they move to. That is why run, called with dataProtection further down, applies the age test
  // that decide applies here for login.
  EXPECT_EQ(LegacyKeychainMigration::decide(states, identityDate, SecretStorageMode::login), expected);

  // No identity yet: everything found is rejected.
  for (const auto &[account, decision] :
       LegacyKeychainMigration::decide({{"peer-codes", present(identityDate)}, {"device-key", present(identityDate)}},
                                       std::nullopt, SecretStorageMode::login)) {
    EXPECT_EQ(decision, Decision::reject) << account;
  }
  // From the data-protection keychain, nothing is age-tested and nothing is coupled.
  EXPECT_EQ(LegacyKeychainMigration::decide({{"access-code", present(std::nullopt)}}, std::nullopt,
                                            SecretStorageMode::dataProtection),
            (std::map<std::string, Decision>{{"access-code", Decision::adopt}}));
}

TEST(LegacyKeychainMigration, RunDoesNothingWithoutAccessGroupOrUsableKeychain) {
  InMemoryKeychainBackend backend;
  // An item that could be moved is put in place, so the absence of calls below comes from an early
  // return and not from an empty keychain.
  backend.put(false, "access-code", {1}, identityDate);
  EXPECT_TRUE(
      LegacyKeychainMigration::run(identityDate, SecretStorageMode::login, std::nullopt, true, false, backend).empty());
  EXPECT_TRUE(
      LegacyKeychainMigration::run(identityDate, SecretStorageMode::dataProtection, group, false, false, backend)
          .empty());
  // Zero calls after two runs: the access group and the usable keychain are checked before the
  // backend is touched at all.
  EXPECT_EQ(backend.calls(), 0);
}

TEST(LegacyKeychainMigration, RunMovesDropsAndRejects) {
  InMemoryKeychainBackend backend;
  backend.put(false, "access-code", {1}, identityDate - 10s);
  backend.put(false, "trusted-controllers", {2}, identityDate + 10s);
  backend.put(false, "guess-counters", {3}, identityDate + 10s);
  // The destination copy has other bytes than the legacy item (33 against 3), so the checks below
  // can tell which of the two survived. The same goes for 55 and 5.
  backend.put(true, "guess-counters", {33}, identityDate + 10s);
  backend.put(false, "device-key-software", Bytes(32, 4), identityDate - 1000s);
  backend.put(false, "host-key-pins", {5}, identityDate - 1000s);
  backend.put(true, "host-key-pins", {55}, identityDate);
  backend.put(false, "pending-unlink", {6}, identityDate);

  const auto decisions =
      LegacyKeychainMigration::run(identityDate, SecretStorageMode::dataProtection, group, true, false, backend);
  // Accounts with no legacy item do not appear in the result; run reports the ones it found.
  EXPECT_EQ(decisions, (std::map<std::string, Decision>{{"access-code", Decision::reject},
                                                        {"trusted-controllers", Decision::reject},
                                                        {"guess-counters", Decision::reject},
                                                        {"device-key-software", Decision::adopt},
                                                        {"host-key-pins", Decision::dropLegacy}}));
  // The legacy item goes under all three decisions: after being copied for adopt, and without
  // being copied for reject and dropLegacy.
  for (const char *account :
       {"access-code", "trusted-controllers", "guess-counters", "device-key-software", "host-key-pins"}) {
    EXPECT_FALSE(backend.peek(false, account)) << account;
  }
  EXPECT_FALSE(backend.peek(true, "access-code"));
  // A rejection concerns the legacy item alone, so the copy that was already at the destination
  // keeps its bytes.
  EXPECT_EQ(backend.peek(true, "guess-counters")->data, Bytes{33});
  EXPECT_EQ(backend.peek(true, "device-key-software")->data, Bytes(32, 4));
  EXPECT_EQ(backend.peek(true, "host-key-pins")->data, Bytes{55});
  // Not one of the migrated accounts.
  EXPECT_TRUE(backend.peek(false, "pending-unlink"));
}

TEST(LegacyKeychainMigration, FailuresStayPerAccount) {
  InMemoryKeychainBackend backend;
  backend.put(false, "peer-codes", {1}, identityDate);
  backend.put(false, "host-settings", {2}, identityDate);
  backend.put(false, "device-id-cert", {3}, identityDate);
  // All calls for this account now answer with the locked status, as a keychain that cannot be
  // opened would.
  backend.failAccount("peer-codes", KeychainStatus::locked);
  // The adopted copy reads back different: the legacy item stays.
  backend.answerReads(true, "host-settings", {9});
  // Captured to keep the expected failure messages out of the test output; their text is not
  // checked.
  testing::internal::CaptureStderr();
  const auto decisions =
      LegacyKeychainMigration::run(identityDate, SecretStorageMode::dataProtection, group, true, false, backend);
  testing::internal::GetCapturedStderr();
  // The account that could not be read has no entry, so a failure is not mistaken for a decision.
  // host-settings still counts as adopt, although its copy reads back as 9 where 2 was written and
  // its legacy item therefore stays.
  EXPECT_EQ(decisions,
            (std::map<std::string, Decision>{{"host-settings", Decision::adopt}, {"device-id-cert", Decision::adopt}}));
  EXPECT_TRUE(backend.peek(false, "host-settings"));
  // This account has no trouble of its own and is moved completely, so one failing account does
  // not stop the others.
  EXPECT_FALSE(backend.peek(false, "device-id-cert"));
  EXPECT_EQ(backend.peek(true, "device-id-cert")->data, Bytes{3});
  EXPECT_TRUE(backend.peek(false, "peer-codes"));
}
