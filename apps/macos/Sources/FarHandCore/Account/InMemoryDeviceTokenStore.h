// An account record kept in memory, for tests. While sealed, every call fails with the keychain's
// status for an unavailable keychain (-25291) and changes nothing. Not thread-safe.
#pragma once

#include "FarHandCore/Account/DeviceTokenBlobStore.h"
#include "FarHandCore/Identity/KeychainStatus.h"

namespace farhand {

class InMemoryDeviceTokenStore final : public DeviceTokenBlobStore {
 public:
  static constexpr KeychainStatus sealedStatus = KeychainStatus::unreachable;

  std::optional<std::vector<std::uint8_t>> blob;
  bool isSealed = false;

  std::optional<std::vector<std::uint8_t>> load() override;
  void save(std::span<const std::uint8_t> data) override;
  void remove() override;
};

}  // namespace farhand
