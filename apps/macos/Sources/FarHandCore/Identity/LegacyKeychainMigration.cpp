/*
 * Moves secrets from one keychain to the other in three passes: run() reads both sides of each
 * account, decide() rules on all the states together, and apply() carries out one ruling at a
 * time. Deciding only after all reads matters because the ruling on the access code can change
 * that of other accounts. Errors are caught per account, so one unreadable or failing item does
 * not stop the rest. The returned map holds rulings, not outcomes: an account whose move failed is
 * still in it.
 */
#include "FarHandCore/Identity/LegacyKeychainMigration.h"

#include <openssl/crypto.h>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceKeyAccount.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/SecretAccount.h"

namespace {

std::string describe(const std::exception &error) { return error.what(); }

}  // namespace

std::vector<std::string> LegacyKeychainMigration::deviceKeyAccounts() {
  std::vector<std::string> names;
  for (const auto account : DeviceKeyAccount::allCases)
    names.emplace_back(DeviceKeyAccount(account).rawValue());
  return names;
}

std::vector<std::string> LegacyKeychainMigration::accounts() {
  std::vector<std::string> names = deviceKeyAccounts();
  for (const auto account : SecretAccount::allCases)
    names.emplace_back(SecretAccount(account).rawValue());
  // Belongs to neither enumeration, so it is added by hand; leaving it out would leave that item
  // unmigrated.
  names.emplace_back("device-token");
  return names;
}

const std::set<std::string> &LegacyKeychainMigration::mustPostdateIdentity() {
  static const std::set<std::string> names = {"access-code", "trusted-controllers", "guess-counters", "device-token"};
  return names;
}

const std::set<std::string> &LegacyKeychainMigration::boundToAccessCode() {
  static const std::set<std::string> names = {"trusted-controllers", "guess-counters"};
  return names;
}

bool LegacyKeychainMigration::isSuspicious(const std::string &account, std::optional<TimePoint> createdAt,
                                           std::optional<TimePoint> identityCreatedAt) {
  // Without an identity date nothing can be compared, so even accounts outside
  // mustPostdateIdentity() are suspicious.
  if (!identityCreatedAt) return true;
  if (!mustPostdateIdentity().contains(account)) return false;
  // With an identity made at 12:00:00, an item from 11:59:55 still passes and one from 11:59:54
  // does not. An item without a date cannot show its age and counts as too old.
  return !createdAt || *createdAt < *identityCreatedAt - clockTolerance;
}

std::map<std::string, LegacyKeychainDecision> LegacyKeychainMigration::decide(
    const std::map<std::string, LegacyKeychainState> &states, std::optional<TimePoint> identityCreatedAt,
    SecretStorageMode source) {
  std::map<std::string, LegacyKeychainDecision> decisions;
  for (const auto &[account, state] : states) {
    if (!state.present) {
      decisions[account] = LegacyKeychainDecision::nothing;
    } else if (state.migratedCopyPresent) {
      // Tested before the age rule: the copy in the target keychain wins and is never overwritten
      // by the old one.
      decisions[account] = LegacyKeychainDecision::dropLegacy;
    } else if (source.usesDataProtectionKeychain()) {
      // The age test applies only to items coming from the login keychain.
      decisions[account] = LegacyKeychainDecision::adopt;
    } else {
      decisions[account] = isSuspicious(account, state.createdAt, identityCreatedAt) ? LegacyKeychainDecision::reject
                                                                                     : LegacyKeychainDecision::adopt;
    }
  }
  // A separate pass, because inside the loop a later account's own ruling would overwrite the
  // forced reject. It replaces even a dropLegacy, which costs nothing in the target keychain: both
  // rulings delete only the legacy copy. An access code ruled dropLegacy or adopt drags nothing
  // along.
  if (!source.usesDataProtectionKeychain()) {
    const auto accessCode = decisions.find("access-code");
    if (accessCode != decisions.end() && accessCode->second == LegacyKeychainDecision::reject) {
      for (const auto &account : boundToAccessCode()) {
        const auto state = states.find(account);
        if (state != states.end() && state->second.present) decisions[account] = LegacyKeychainDecision::reject;
      }
    }
  }
  return decisions;
}

void LegacyKeychainMigration::apply(LegacyKeychainDecision decision, KeychainItem &item,
                                    const std::optional<std::vector<std::uint8_t>> &blob) {
  KeychainItem legacy = item.counterpart();
  switch (decision) {
    case LegacyKeychainDecision::nothing:
      return;
    case LegacyKeychainDecision::dropLegacy:
      // A failed removal throws, so the log line below appears only once the copy is gone.
      legacy.remove();
      FHLog::info([&] {
        return "keychain: removed the already-migrated " + std::string(legacy.mode.rawValue()) + "-keychain copy of " +
               item.account;
      });
      return;
    case LegacyKeychainDecision::adopt: {
      if (!blob) return;
      // The order protects the secret: store, read back, compare, and only then delete the source.
      // If the process dies between the save and the removal, both copies exist and a later run
      // rules dropLegacy.
      item.save(*blob);
      const auto readBack = item.load();
      if (!readBack || *readBack != *blob) throw KeychainError::readBackMismatch();
      legacy.remove();
      FHLog::info([&] {
        return "keychain: moved " + item.account + " to the " + std::string(item.mode.rawValue()) + " keychain";
      });
      return;
    }
    case LegacyKeychainDecision::reject:
      legacy.remove();
      FHLog::error([&] {
        return "keychain: " + item.account + " in the " + std::string(legacy.mode.rawValue()) +
               " keychain predates this identity and was not adopted" +
               (item.account == "access-code" ? "; a new access code is generated" : "");
      });
      return;
  }
}

std::map<std::string, LegacyKeychainDecision> LegacyKeychainMigration::run(
    std::optional<TimePoint> identityCreatedAt, SecretStorageMode mode, const std::optional<std::string> &accessGroup,
    bool dataProtectionUsable, bool sealed, KeychainBackend &backend) {
  if (!accessGroup || !dataProtectionUsable) return {};
  const SecretStorageMode source = mode.other();
  std::map<std::string, LegacyKeychainState> states;
  std::map<std::string, std::vector<std::uint8_t>> blobs;
  for (const std::string &account : accounts()) {
    KeychainItem target(account, mode, accessGroup, sealed, backend);
    try {
      auto legacy = target.counterpart().read();
      // Both reads come before either map is filled, so a failure on either side leaves the
      // account without a ruling and its items untouched. On a sealed launch every read throws,
      // and the result is an empty map.
      const bool copyPresent = target.read().has_value();
      // Accounts with no legacy item get no entry, so run() never yields the ruling "nothing".
      if (!legacy) continue;
      states[account] = LegacyKeychainState{true, legacy->createdAt, copyPresent};
      blobs[account] = std::move(legacy->data);
    } catch (const std::exception &error) {
      FHLog::error([&] {
        return "keychain: " + account + " left in the " + std::string(source.rawValue()) +
               " keychain: " + describe(error);
      });
    }
  }
  const auto decisions = decide(states, identityCreatedAt, source);
  for (const auto &[account, decision] : decisions) {
    KeychainItem target(account, mode, accessGroup, sealed, backend);
    try {
      // Every ruled account has an entry in blobs, since both maps are filled together above.
      apply(decision, target, blobs[account]);
    } catch (const std::exception &error) {
      FHLog::error([&] { return "keychain: migrating " + account + " failed: " + describe(error); });
    }
  }
  // Has to wait until the rulings are applied, because adopt stores these bytes. A plain memset
  // just before the memory is freed could be optimised away; OPENSSL_cleanse is not.
  for (auto &[account, bytes] : blobs)
    OPENSSL_cleanse(bytes.data(), bytes.size());
  return decisions;
}
