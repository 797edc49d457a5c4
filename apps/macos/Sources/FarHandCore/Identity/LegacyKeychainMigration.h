// The one-time move of secrets an older build left in the login keychain into the
// data-protection keychain, guarded against items older than the identity.
//
// run reads both keychains for a fixed list of accounts, decide rules on each (pure), and the
// decisions are carried out per account; failures are logged and swallowed per account, so the
// caller always gets its map. It runs only when the launch has an access group and a usable
// data-protection keychain: on Linux never. Synchronous, main thread, before any secret is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FarHandCore/Identity/KeychainBackend.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/SecretStorageMode.h"

// What the keychains hold for one account.
struct LegacyKeychainState {
  // An item exists in the source (legacy) keychain.
  bool present = false;
  // The source item's creation date.
  std::optional<std::chrono::system_clock::time_point> createdAt;
  // An item already exists in the target keychain.
  bool migratedCopyPresent = false;

  friend bool operator==(const LegacyKeychainState &, const LegacyKeychainState &) = default;
};

enum class LegacyKeychainDecision { nothing, dropLegacy, adopt, reject };

class LegacyKeychainMigration {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr std::chrono::seconds clockTolerance{5};

  // "device-key", "device-key-software".
  static std::vector<std::string> deviceKeyAccounts();
  // The device-key accounts, the eight secret records in declaration order, then "device-token".
  static std::vector<std::string> accounts();
  // Accounts adopted only when their legacy item is not older than the identity.
  static const std::set<std::string> &mustPostdateIdentity();
  // Accounts rejected together with a rejected legacy access code.
  static const std::set<std::string> &boundToAccessCode();

  // Moves what the source keychain (mode.other()) holds into mode's keychain and returns the
  // decision per account found there. Empty, touching nothing, without an access group or a
  // usable data-protection keychain.
  static std::map<std::string, LegacyKeychainDecision> run(std::optional<TimePoint> identityCreatedAt,
                                                           SecretStorageMode mode,
                                                           const std::optional<std::string> &accessGroup,
                                                           bool dataProtectionUsable, bool sealed,
                                                           KeychainBackend &backend);

  // The rules, over the recorded states; no keychain access.
  static std::map<std::string, LegacyKeychainDecision> decide(const std::map<std::string, LegacyKeychainState> &states,
                                                              std::optional<TimePoint> identityCreatedAt,
                                                              SecretStorageMode source);

  // The age test: no identity date; or, for an account that must postdate the identity, no
  // creation date or one more than clockTolerance before the identity's.
  static bool isSuspicious(const std::string &account, std::optional<TimePoint> createdAt,
                           std::optional<TimePoint> identityCreatedAt);

 private:
  static void apply(LegacyKeychainDecision decision, KeychainItem &item,
                    const std::optional<std::vector<std::uint8_t>> &blob);
};
