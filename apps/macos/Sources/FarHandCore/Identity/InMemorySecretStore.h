// Secret records in memory, for tests. While sealed, every operation fails with
// KeychainError::status(-25291) (no keychain available) and changes nothing. Single-threaded.
#pragma once

#include <map>

#include "FarHandCore/Identity/SecretBlobStore.h"

class InMemorySecretStore final : public SecretBlobStore {
 public:
  std::map<SecretAccount, std::vector<std::uint8_t>> blobs;
  bool isSealed = false;

  std::optional<std::vector<std::uint8_t>> load(SecretAccount account) override;
  void save(std::span<const std::uint8_t> data, SecretAccount account) override;
  void remove(SecretAccount account) override;
};
