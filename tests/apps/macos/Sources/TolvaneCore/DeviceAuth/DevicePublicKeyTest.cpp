/*
 * Checks the device-key and signing-message wrappers against freshly made P-256 keys. TestSigner
 * supplies one key in two encodings, canonical and compressed, and the tests show where these are
 * treated as equal and where they are not. The second half builds nonce messages, checks their
 * layout by length and prefix, and confirms that a signer is handed those same bytes.
 */
#include <gtest/gtest.h>

#include "TolvaneCore/DevicePublicKey.h"
#include "TolvaneCore/SigningMessage.h"
#include "TolvaneCore/TolvaneCoreError.h"
#include "WrapperTestKey.h"

namespace {

using TolvaneCore::DevicePublicKey;
using TolvaneCore::SigningMessage;
using TolvaneCore::SigningPurpose;
using TolvaneCore::TolvaneCoreError;
using wrapper_test::TestSigner;

TEST(DevicePublicKey, CanonicalAndIsCanonical) {
  TestSigner key;
  EXPECT_EQ(DevicePublicKey::canonical(key.compressed()), key.canonical());
  EXPECT_TRUE(DevicePublicKey::isCanonical(key.canonical()));
  // A compressed key is valid input for canonical(), yet it is not itself canonical.
  EXPECT_FALSE(DevicePublicKey::isCanonical(key.compressed()));
  EXPECT_FALSE(DevicePublicKey::isCanonical("nope"));
  try {
    DevicePublicKey::canonical("nope");
    FAIL() << "no error";
  } catch (const TolvaneCoreError &error) {
    EXPECT_EQ(error, TolvaneCoreError("a ledger key must be a P-256 device key"));
  }
}

TEST(DevicePublicKey, SameComparesCanonicalFormsAndSwallowsFailures) {
  TestSigner key, other;
  EXPECT_TRUE(DevicePublicKey::same(key.canonical(), key.compressed()));
  EXPECT_FALSE(DevicePublicKey::same(key.canonical(), other.canonical()));
  EXPECT_FALSE(DevicePublicKey::same(std::nullopt, key.canonical()));
  EXPECT_FALSE(DevicePublicKey::same(key.canonical(), std::nullopt));
  // Two equal texts are still not the same key when neither can be read as one, and the failure
  // becomes false instead of an error.
  EXPECT_FALSE(DevicePublicKey::same("nope", "nope"));
}

TEST(DevicePublicKey, FingerprintAndLine) {
  TestSigner key;
  const std::string fingerprint = DevicePublicKey::fingerprint(key.canonical());
  EXPECT_EQ(fingerprint.size(), 29u);
  // Both encodings give one fingerprint, so it depends on the key and not on its spelling.
  EXPECT_EQ(DevicePublicKey::fingerprint(key.compressed()), fingerprint);
  EXPECT_THROW(DevicePublicKey::fingerprint(""), TolvaneCoreError);
  // fingerprintLine() only puts the label in front; unlike fingerprint() it accepts an empty text.
  EXPECT_EQ(DevicePublicKey::fingerprintLine(""), "Fingerprint ");
  EXPECT_EQ(DevicePublicKey::fingerprintLine(fingerprint), "Fingerprint " + fingerprint);
}

TEST(SigningMessageWrapper, NonceMessagesAndSignatures) {
  const std::vector<std::uint8_t> nonce(32, 0xAB);
  const auto message = SigningMessage::nonce(SigningPurpose::ApiChallenge, nonce);
  // 61 bytes are the 29-character prefix checked below plus the 32 nonce bytes. The other purposes
  // total 53 and 56, which leaves 21 and 24 bytes besides the nonce.
  ASSERT_EQ(message.bytes.size(), 61u);
  EXPECT_EQ(std::string(message.bytes.begin(), message.bytes.begin() + 29), "tamberlowen/api-challenge/v1|");
  EXPECT_EQ(SigningMessage::nonce(SigningPurpose::Hello, nonce).bytes.size(), 53u);
  EXPECT_EQ(SigningMessage::nonce(SigningPurpose::Register, nonce).bytes.size(), 56u);
  try {
    // One byte short of the required 32; the message names both the purpose and the length
    // received.
    SigningMessage::nonce(SigningPurpose::Hello, std::vector<std::uint8_t>(31));
    FAIL() << "no error";
  } catch (const TolvaneCoreError &error) {
    EXPECT_EQ(error.message(), "a hello nonce must be exactly 32 bytes, got 31");
  }

  TestSigner signer;
  const std::string signature = signer.signatureBase64(SigningPurpose::Hello, nonce);
  // signed_ holds what the signer was last given, so this ties the signature to the exact message.
  // ECDSA signatures differ from run to run, so the signature itself is only checked for being
  // Base64.
  EXPECT_EQ(signer.signed_, SigningMessage::nonce(SigningPurpose::Hello, nonce).bytes);
  EXPECT_TRUE(TolvaneCore::Base64::decode(signature).has_value());
}

}  // namespace
