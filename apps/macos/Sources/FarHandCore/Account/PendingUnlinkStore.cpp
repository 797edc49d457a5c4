/*
 * Opens this machine's store on the blob store AccountRecordLocation chooses for the given account
 * name, file name and identity store.
 */
#include "FarHandCore/Account/PendingUnlinkStore.h"

#include "FarHandCore/Account/AccountRecordLocation.h"

namespace farhand {

PendingUnlinkStore PendingUnlinkStore::forThisMac(const IdentityFileStore &fileStore) {
  return PendingUnlinkStore(AccountRecordLocation::blobStore(keychainAccount, fileName, fileStore));
}

}  // namespace farhand
