/*
 * Decides once per process which keychain holds the secrets. downgradeRefused() asks mode(), which
 * asks dataProtectionUsable(), which runs probe() on the installed backend when there is an access
 * group. Each answer sits in a function-local static, so install() has to come first: a backend
 * installed later changes what backend() returns but not the decisions already made.
 */
#include "FarHandCore/Identity/SecretStorage.h"

#include <QUuid>
#include <atomic>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/KeychainAccessGroup.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/KeychainStatus.h"

#ifndef TAMBERLOWEN_SECRET_STORAGE_MODE
#define TAMBERLOWEN_SECRET_STORAGE_MODE ""
#endif

namespace {

// Where no keychain was installed: nothing can be stored or read.
class UnreachableKeychain final : public KeychainBackend {
 public:
  ReadResult copyMatching(const Query &) override { return {KeychainStatus::unreachable, std::nullopt}; }
  KeychainStatus update(const Query &, std::span<const std::uint8_t>) override { return KeychainStatus::unreachable; }
  KeychainStatus add(const Query &, std::span<const std::uint8_t>) override { return KeychainStatus::unreachable; }
  KeychainStatus remove(const Query &) override { return KeychainStatus::unreachable; }
};

// The pointer is created at first use, so an install() during static initialisation still finds it
// constructed; being atomic, it may be set and read on different threads.
std::atomic<KeychainBackend *> &installedBackend() {
  static std::atomic<KeychainBackend *> installed{nullptr};
  return installed;
}

}  // namespace

KeychainBackend &SecretStorage::backend() {
  static UnreachableKeychain unreachable;
  KeychainBackend *installed = installedBackend().load();
  return installed != nullptr ? *installed : unreachable;
}

void SecretStorage::install(KeychainBackend &backend) { installedBackend().store(&backend); }

const std::optional<std::string> &SecretStorage::accessGroup() { return KeychainAccessGroup::current(); }

bool SecretStorage::dataProtectionUsable() {
  // Without an access group the && stops here, so neither the backend nor the probe is touched.
  static const bool usable = accessGroup() && probe(*accessGroup(), backend());
  return usable;
}

std::optional<SecretStorageMode> SecretStorage::declaredMode() {
  static const std::optional<SecretStorageMode> declared = SecretStorageMode::declared(bundleProperties());
  return declared;
}

SecretStorageMode SecretStorage::mode() {
  // The log call sits inside the initialiser, which is why the choice is logged once and not at
  // every call.
  static const SecretStorageMode decided = [] {
    const auto group = accessGroup();
    const SecretStorageMode chosen = SecretStorageMode::decide(group, dataProtectionUsable());
    FHLog::info([&] { return "keychain: secrets use the " + std::string(chosen.rawValue()) + " keychain"; });
    return chosen;
  }();
  return decided;
}

bool SecretStorage::downgradeRefused() {
  static const bool refused = [] {
    const SecretStorageMode decided = mode();
    const bool refuses = SecretStorageMode::refusesDowngrade(declaredMode(), decided);
    if (refuses) {
      FHLog::error([] {
        return "keychain: this build is stamped dataProtection but the probe could not reach that keychain; no "
               "secret is read or written this launch";
      });
    }
    return refuses;
  }();
  return refused;
}

// Takes its group and backend as arguments and names the mode itself. Calling mode() or
// downgradeRefused() from here would re-enter a static that is still being initialised, which C++
// leaves undefined.
bool SecretStorage::probe(const std::string &group, KeychainBackend &backend) {
  // A new UUID for each probe keeps it from overwriting a real item or reading back one left by an
  // earlier probe.
  const std::string account =
      "storage-probe-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  KeychainItem item(account, SecretStorageMode::dataProtection, group, false, backend);
  bool usable = false;
  try {
    const std::uint8_t marker = 0x53;
    item.save(std::span(&marker, 1));
    const auto readBack = item.load();
    // The size is tested before the index, so an empty item gives false instead of an out-of-range
    // read.
    usable = readBack && readBack->size() == 1 && (*readBack)[0] == marker;
  } catch (const KeychainError &error) {
    FHLog::info([&] { return "keychain: the data-protection keychain is not available: " + error.description(); });
  }
  try {
    // Outside the first try block, so it also runs after a failed save or load. itemNotFound is
    // then a normal answer, and no outcome here alters the result.
    const KeychainStatus removed =
        backend.remove(KeychainItem::query(account, SecretStorageMode::dataProtection, group));
    if (removed != KeychainStatus::success && removed != KeychainStatus::itemNotFound) {
      FHLog::info(
          [&] { return "keychain: the storage probe's item was not removed: " + describeKeychainStatus(removed); });
    }
  } catch (const KeychainError &) {
    // A removal that cannot even be asked for leaves nothing to clean up.
  }
  return usable;
}

nlohmann::json SecretStorage::bundleProperties() {
  nlohmann::json properties = nlohmann::json::object();
  const std::string declared = TAMBERLOWEN_SECRET_STORAGE_MODE;
  // An empty text leaves the key out, which declared() reports as no declaration.
  if (!declared.empty()) properties[SecretStorageMode::infoPlistKey] = declared;
  return properties;
}
