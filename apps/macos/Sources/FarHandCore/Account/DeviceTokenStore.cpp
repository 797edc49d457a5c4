/*
 * Binds the token's keychain account and file name to the store chosen for the identity folder.
 */
#include "FarHandCore/Account/DeviceTokenStore.h"

#include "FarHandCore/Account/AccountRecordLocation.h"

namespace farhand {

DeviceTokenStore DeviceTokenStore::forThisMac(const IdentityFileStore &fileStore) {
  return DeviceTokenStore(AccountRecordLocation::blobStore(keychainAccount, fileName, fileStore));
}

}  // namespace farhand
