/*
 * Picks the backing store for one account record by the identity folder in use and returns it
 * behind the shared blob interface, so callers need not know which kind they hold.
 */
#include "FarHandCore/Account/AccountRecordLocation.h"

#include "FarHandCore/Account/DeviceTokenFile.h"
#include "FarHandCore/Identity/KeychainItem.h"
#include "FarHandCore/Identity/SecretStorage.h"

namespace farhand {

std::shared_ptr<DeviceTokenBlobStore> AccountRecordLocation::blobStore(const char *keychainAccount,
                                                                       const char *fileName,
                                                                       const IdentityFileStore &fileStore) {
  if (fileStore.isDefaultLocation()) {
    return std::make_shared<KeychainItem>(keychainAccount, SecretStorage::mode(), SecretStorage::accessGroup(),
                                          SecretStorage::downgradeRefused(), SecretStorage::backend());
  }
  // fileURL names a file, so parent_path is needed to get the folder the record goes into.
  return std::make_shared<DeviceTokenFile>(fileStore.fileURL().parent_path(), fileName);
}

}  // namespace farhand
