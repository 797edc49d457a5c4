// The one interface through which the system uses this machine's device key (P-256).
//
// Implementations: KeychainDeviceKey, FileDeviceKey, SecureEnclaveDeviceKey. Keys are immutable
// after creation; the identity store owns the key and signs with it on the main thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FarHandCore/Identity/DeviceKeyStorage.h"

class DeviceSigningKey {
 public:
  virtual ~DeviceSigningKey() = default;

  // The public key as DER SubjectPublicKeyInfo (91 bytes).
  virtual std::vector<std::uint8_t> publicKeyDER() const = 0;
  // ECDSA P-256 over SHA-256 of the data, DER-encoded. Throws when the platform's signing fails.
  virtual std::vector<std::uint8_t> sign(std::span<const std::uint8_t> data) const = 0;
  virtual DeviceKeyStorage storage() const = 0;

  // Standard base64 of publicKeyDER, no line breaks.
  std::string publicKeyBase64() const;
  // The 65-byte uncompressed point (0x04, X, Y); empty when the DER does not parse.
  std::vector<std::uint8_t> publicKeyX963() const;
  // publicKeyX963 in lower-case hex (130 characters), empty when that is empty.
  std::string publicKeyHex() const;
  // True only for a valid DER signature over SHA-256 of the data; never throws.
  bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> data) const;

  // Standard base64 with padding, no line breaks; lower-case hex.
  static std::string base64(std::span<const std::uint8_t> bytes);
  static std::string hex(std::span<const std::uint8_t> bytes);
  // The same operations on a given DER public key.
  static std::vector<std::uint8_t> x963FromDER(std::span<const std::uint8_t> der);
  static bool verifyWithDER(std::span<const std::uint8_t> der, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> data);
};
