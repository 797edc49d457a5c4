/*
 * Moves a software device key in and out of the blob store as raw private bytes. A fresh key and
 * an adopted one take the same path of save, read back and compare, and the returned object is
 * built from the bytes read back, so signing uses what the store really holds. Plain loading
 * parses the stored bytes without a comparison.
 */
#include "FarHandCore/Identity/KeychainDeviceKey.h"

#include <openssl/crypto.h>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceKeyError.h"

namespace {

constexpr const char *notReturned = "the login keyring did not return the key that was just stored";

// Private key bytes, wiped when dropped.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

std::unique_ptr<KeychainDeviceKey> KeychainDeviceKey::create(DeviceKeyBlobStore &store) {
  return adopt(DeviceKey(), store);
}

std::unique_ptr<KeychainDeviceKey> KeychainDeviceKey::adopt(const DeviceKey &key, DeviceKeyBlobStore &store) {
  const WipedBytes raw{key.rawPrivateKey()};
  {
    const WipedBytes earlier{store.load(DeviceKeyAccount::software).value_or(std::vector<std::uint8_t>{})};
    // The earlier item has to be read before the save overwrites it. Adopting the key already
    // stored logs nothing, and neither does an empty account, which value_or turns into an empty
    // vector.
    if (!earlier.bytes.empty() && earlier.bytes != raw.bytes) {
      FHLog::error([] { return "identity: a new device key replaces the one stored in the login keyring"; });
    }
  }
  store.save(raw.bytes, DeviceKeyAccount::software);
  const auto loaded = store.load(DeviceKeyAccount::software);
  if (!loaded) throw DeviceKeyError::malformedPrivateKey(notReturned);
  const WipedBytes readBack{*loaded};
  DeviceKey stored = DeviceKey::fromRawPrivateKey(readBack.bytes);
  // Another valid private key would parse without an error, so comparing public keys is what
  // catches it.
  if (stored.publicKeyDER() != key.publicKeyDER()) throw DeviceKeyError::malformedPrivateKey(notReturned);
  return std::make_unique<KeychainDeviceKey>(std::move(stored));
}

std::unique_ptr<KeychainDeviceKey> KeychainDeviceKey::load(DeviceKeyBlobStore &store) {
  const auto loaded = store.load(DeviceKeyAccount::software);
  if (!loaded) return nullptr;
  const WipedBytes raw{*loaded};
  return std::make_unique<KeychainDeviceKey>(DeviceKey::fromRawPrivateKey(raw.bytes));
}
