// An account record kept in memory, for tests. While sealed, every call fails with the keychain's
// status for an unavailable keychain (-25291) and changes nothing. Not thread-safe.
#pragma once

#include "FarHandCore/Account/DeviceTokenBlobStore.h"

namespace farhand {

class InMemoryDeviceTokenStore final : public DeviceTokenBlobStore {
 public:
  static constexpr std::int32_t sealedStatus = -25291;

  std::optional<std::vector<std::uint8_t>> blob;
  bool isSealed = false;

  std::optional<std::vector<std::uint8_t>> load() override;
  void save(std::span<const std::uint8_t> data) override;
  void remove() override;
};

}  // namespace farhand
