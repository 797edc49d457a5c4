// Where an account record of this machine lives.
//
// For the system's default identity folder: a keychain item of the given account, in the
// keychain this launch decided on for its secrets (SecretStorage: mode, access group and seal).
// For any other folder (a developer identity): an owner-only file of the given name beside that
// folder's "identity.json". The folders are compared after standardising their paths.
#pragma once

#include <memory>

#include "FarHandCore/Account/DeviceTokenBlobStore.h"
#include "FarHandCore/Identity/IdentityFileStore.h"

namespace farhand {

struct AccountRecordLocation {
  static std::shared_ptr<DeviceTokenBlobStore> blobStore(const char *keychainAccount, const char *fileName,
                                                         const IdentityFileStore &fileStore);
};

}  // namespace farhand
