/*
 * Backs the secret-record interface with a map and imitates two failures: a sealed store that
 * answers nothing, and single records that stay readable while their changes are refused.
 */
#include "FarHandCore/Identity/InMemorySecretStore.h"

#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainStatus.h"

std::optional<std::vector<std::uint8_t>> InMemorySecretStore::load(SecretAccount account) {
  if (isSealed) throw KeychainError::status(KeychainStatus::unreachable);
  const auto found = blobs.find(account);
  if (found == blobs.end()) return std::nullopt;
  return found->second;
}

void InMemorySecretStore::save(std::span<const std::uint8_t> data, SecretAccount account) {
  // The refusal comes before the map is touched, so the record keeps its earlier bytes.
  if (isSealed || refusedChanges.contains(account)) throw KeychainError::status(KeychainStatus::unreachable);
  blobs[account].assign(data.begin(), data.end());
}

void InMemorySecretStore::remove(SecretAccount account) {
  if (isSealed || refusedChanges.contains(account)) throw KeychainError::status(KeychainStatus::unreachable);
  blobs.erase(account);
}
