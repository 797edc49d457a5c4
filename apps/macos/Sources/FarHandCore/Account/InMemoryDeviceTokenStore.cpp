/*
 * Each method tests the seal before touching the blob, so a refused save or remove leaves the
 * earlier bytes in place.
 */
#include "FarHandCore/Account/InMemoryDeviceTokenStore.h"

#include "FarHandCore/Identity/KeychainError.h"

namespace farhand {

std::optional<std::vector<std::uint8_t>> InMemoryDeviceTokenStore::load() {
  if (isSealed) throw KeychainError::status(sealedStatus);
  return blob;
}

void InMemoryDeviceTokenStore::save(std::span<const std::uint8_t> data) {
  if (isSealed) throw KeychainError::status(sealedStatus);
  // An empty span still stores a record: load then gives an empty vector, not none.
  blob.emplace(data.begin(), data.end());
}

void InMemoryDeviceTokenStore::remove() {
  if (isSealed) throw KeychainError::status(sealedStatus);
  blob.reset();
}

}  // namespace farhand
