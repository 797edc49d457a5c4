// The byte store of the secret records, one record per SecretAccount.
//
// Implemented by KeychainBlobs<SecretAccount> (normal launches), the owner-only record files of a
// developer identity folder, and InMemorySecretStore (tests).
#pragma once

#include "FarHandCore/Identity/AccountBlobStore.h"
#include "FarHandCore/Identity/SecretAccount.h"

using SecretBlobStore = AccountBlobStore<SecretAccount>;
