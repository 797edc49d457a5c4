// The queued sign-out of this machine: keychain item "pending-unlink", or "pending-unlink.json"
// beside a developer identity's "identity.json". See SecretValueStore for load, save and remove.
#pragma once

#include <memory>

#include "FarHandCore/Account/PendingUnlink.h"
#include "FarHandCore/Account/SecretValueStore.h"
#include "FarHandCore/Identity/IdentityFileStore.h"

namespace farhand {

class PendingUnlinkStore {
 public:
  static constexpr const char *keychainAccount = "pending-unlink";
  static constexpr const char *fileName = "pending-unlink.json";

  explicit PendingUnlinkStore(std::shared_ptr<DeviceTokenBlobStore> blobs) : values(std::move(blobs)) {}
  static PendingUnlinkStore forThisMac(const IdentityFileStore &fileStore);

  std::optional<PendingUnlink> load() const { return values.load(); }
  void save(const PendingUnlink &pending) const { values.save(pending); }
  void remove() const { values.remove(); }

  SecretValueStore<PendingUnlink> values;
};

}  // namespace farhand
