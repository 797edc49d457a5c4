// A software P-256 signing key (OpenSSL), the key inside KeychainDeviceKey and FileDeviceKey.
//
// Its raw 32-byte private scalar is what the keychain item "device-key-software" holds and what a
// developer identity file stores. Move-only; the private key is freed (and wiped by OpenSSL) with
// the object. Any thread, one at a time.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class DeviceKey {
 public:
  // A new random key from the operating system's source.
  DeviceKey();
  // The key of a raw 32-byte private scalar. Throws DeviceKeyError::malformedPrivateKey for any
  // other length, for 0 and for values at or above the group order.
  static DeviceKey fromRawPrivateKey(std::span<const std::uint8_t> raw);

  DeviceKey(DeviceKey &&) noexcept = default;
  DeviceKey &operator=(DeviceKey &&) noexcept = default;

  // The 32-byte private scalar, big-endian. The caller wipes its copy when done.
  std::vector<std::uint8_t> rawPrivateKey() const;
  std::vector<std::uint8_t> publicKeyDER() const;
  std::string publicKeyBase64() const;
  // The 65-byte uncompressed point.
  std::vector<std::uint8_t> publicKeyRepresentation() const;
  std::string publicKeyHex() const;
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> data) const;
  bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> data) const;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY *key) const;
  };
  explicit DeviceKey(EVP_PKEY *key) : key_(key) {}

  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};
