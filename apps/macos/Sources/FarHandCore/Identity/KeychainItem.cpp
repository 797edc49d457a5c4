/*
 * Turns keychain calls on one item into values or exceptions. An operation first checks the seal,
 * then builds its query, and only then calls the backend, so a refused item never reaches the
 * keychain. The returned status ends as a result, as "absent", or as a thrown KeychainError.
 */
#include "FarHandCore/Identity/KeychainItem.h"

#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainStatus.h"

KeychainItem::KeychainItem(std::string account_, SecretStorageMode mode_, std::optional<std::string> accessGroup_,
                           bool sealed_, KeychainBackend &backend)
    : account(std::move(account_)),
      mode(mode_),
      accessGroup(std::move(accessGroup_)),
      sealed(sealed_),
      backend_(&backend) {}

KeychainBackend::Query KeychainItem::query(const std::string &account, SecretStorageMode mode,
                                           const std::optional<std::string> &accessGroup) {
  KeychainBackend::Query query{service, account, mode.usesDataProtectionKeychain(), std::nullopt};
  if (mode.usesDataProtectionKeychain()) {
    // Checked here, where every operation gets its query, so a missing group stops reads, writes
    // and removals alike.
    if (!accessGroup) throw KeychainError::unsignedBuild();
    query.accessGroup = accessGroup;
  }
  return query;
}

void KeychainItem::refuseIfSealed() const {
  if (sealed) throw KeychainError::downgradeRefused();
}

std::optional<KeychainItem::Stored> KeychainItem::read() const {
  refuseIfSealed();
  auto result = backend_->copyMatching(query(account, mode, accessGroup));
  if (result.status == KeychainStatus::itemNotFound) return std::nullopt;
  if (result.status != KeychainStatus::success) throw KeychainError::status(result.status);
  // Success without a record is still an error: returning none would tell the caller that no item
  // exists.
  if (!result.record) throw KeychainError::status(KeychainStatus::success);
  return Stored{std::move(result.record->data), result.record->createdAt};
}

std::optional<std::vector<std::uint8_t>> KeychainItem::load() {
  auto stored = read();
  if (!stored) return std::nullopt;
  return std::move(stored->data);
}

void KeychainItem::save(std::span<const std::uint8_t> data) {
  refuseIfSealed();
  const auto itemQuery = query(account, mode, accessGroup);
  auto status = backend_->update(itemQuery, data);
  // Only itemNotFound leads to an add; a locked or unreachable keychain keeps its own status and
  // is thrown below.
  if (status == KeychainStatus::itemNotFound) status = backend_->add(itemQuery, data);
  if (status != KeychainStatus::success) throw KeychainError::status(status);
}

void KeychainItem::remove() {
  refuseIfSealed();
  const auto status = backend_->remove(query(account, mode, accessGroup));
  if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound) {
    throw KeychainError::status(status);
  }
}

KeychainItem KeychainItem::counterpart() const {
  // The seal and the access group go along, so the counterpart of a sealed item refuses too.
  return KeychainItem(account, mode.other(), accessGroup, sealed, *backend_);
}
