// The byte store of the device-key items "device-key" and "device-key-software".
//
// Implemented by KeychainBlobs<DeviceKeyAccount> (production) and InMemoryDeviceKeyStore (tests).
#pragma once

#include "FarHandCore/Identity/AccountBlobStore.h"
#include "FarHandCore/Identity/DeviceKeyAccount.h"

using DeviceKeyBlobStore = AccountBlobStore<DeviceKeyAccount>;
