/*
 * Backs the device-key interface with a map, where load hands out a copy and an absent account is
 * an empty optional, distinct from an item saved with zero bytes.
 */
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"

#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainStatus.h"

std::optional<std::vector<std::uint8_t>> InMemoryDeviceKeyStore::load(DeviceKeyAccount account) {
  if (isSealed) throw KeychainError::status(KeychainStatus::unreachable);
  const auto found = blobs.find(account);
  if (found == blobs.end()) return std::nullopt;
  return found->second;
}

void InMemoryDeviceKeyStore::save(std::span<const std::uint8_t> data, DeviceKeyAccount account) {
  if (isSealed) throw KeychainError::status(KeychainStatus::unreachable);
  blobs[account].assign(data.begin(), data.end());
}

void InMemoryDeviceKeyStore::remove(DeviceKeyAccount account) {
  if (isSealed) throw KeychainError::status(KeychainStatus::unreachable);
  // Erasing an absent account does nothing, so a removal can be repeated.
  blobs.erase(account);
}
