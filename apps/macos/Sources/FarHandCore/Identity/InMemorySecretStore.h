// Secret records in memory, for tests. While sealed, every operation fails with
// KeychainError::status(-25291) (no keychain available) and changes nothing; saving and removing
// the records of `refusedChanges` fail so (records that can be read but not written).
// Single-threaded.
#pragma once

#include <map>
#include <set>

#include "FarHandCore/Identity/SecretBlobStore.h"

class InMemorySecretStore final : public SecretBlobStore {
 public:
  std::map<SecretAccount, std::vector<std::uint8_t>> blobs;
  bool isSealed = false;
  std::set<SecretAccount> refusedChanges;

  std::optional<std::vector<std::uint8_t>> load(SecretAccount account) override;
  void save(std::span<const std::uint8_t> data, SecretAccount account) override;
  void remove(SecretAccount account) override;
};
