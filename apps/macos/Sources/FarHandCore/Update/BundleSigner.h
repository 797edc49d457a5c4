// Signs an application folder the way ManifestCodeSignature verifies it: the publisher writes the
// manifest and its signature, the notary countersigns the manifest together with the publisher's
// signature. Used by the release tool and by tests with throwaway keys; the application never
// signs anything.
//
// A secret key is libsodium's 64-byte Ed25519 secret key (seed then public key); callers wipe it.
// Failures throw std::runtime_error with a sentence naming the entry or file ("cannot sign: hard
// link Contents/lib/x"). Blocks its thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

class BundleSigner {
 public:
  using SecretKey = std::array<std::uint8_t, 64>;

  // A key pair from a 32-byte seed.
  static SecretKey secretKeyFromSeed(std::span<const std::uint8_t, 32> seed);
  // A fresh random key pair.
  static SecretKey generate();
  // The public half, as 64 lower-case hexadecimal digits.
  static std::string publicKeyHex(const SecretKey &secret);

  // Removes any earlier signature files, scans the folder (refusing what cannot be listed), writes
  // the manifest and the publisher's file.
  static void sign(const std::filesystem::path &bundle, const SecretKey &publisher);
  // Writes the notary's file over the folder's manifest and publisher signature as they are.
  static void notarize(const std::filesystem::path &bundle, const SecretKey &notary);
};
