// The stored device token of this machine: keychain item "device-token", or "device-token.json"
// beside a developer identity's "identity.json". See SecretValueStore for load, save and remove.
#pragma once

#include <memory>

#include "FarHandCore/Account/DeviceToken.h"
#include "FarHandCore/Account/SecretValueStore.h"
#include "FarHandCore/Identity/IdentityFileStore.h"

namespace farhand {

class DeviceTokenStore {
 public:
  static constexpr const char *keychainAccount = "device-token";
  static constexpr const char *fileName = "device-token.json";

  explicit DeviceTokenStore(std::shared_ptr<DeviceTokenBlobStore> blobs) : values(std::move(blobs)) {}
  static DeviceTokenStore forThisMac(const IdentityFileStore &fileStore);

  std::optional<DeviceToken> load() const { return values.load(); }
  void save(const DeviceToken &token) const { values.save(token); }
  void remove() const { values.remove(); }

  SecretValueStore<DeviceToken> values;
};

}  // namespace farhand
