/*
 * Checks the rules for device keys, the layout of signing messages and the verification of
 * signatures. Test keys supply real encodings and signatures, which the tests then damage one part
 * at a time, down to single DER bytes. Messages built by signing_message are what the keys sign,
 * while verify receives only the purpose and payload and has to arrive at the same bytes. The
 * functions return variants, so the helpers flatten them into text that can be compared.
 */
#include "fh_identity/signing.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <regex>

#include "../test_device_key.h"
#include "fh_identity/base64.h"
#include "fh_identity/digest.h"
#include "fh_identity/ledger_key.h"

namespace {

namespace signing = fh_identity::signing;
using fh_identity::base64::decode;
using fh_identity::base64::encode;
using test_support::TestDeviceKey;

// Gives the canonical key or the refusal text. The two cannot be confused, since a refusal
// contains spaces and a base64 key does not.
std::string canonical_or_refusal(std::string_view text) {
  auto result = signing::canonical_public_key(text);
  if (auto *key = std::get_if<std::string>(&result)) return *key;
  return std::string(signing::text(std::get<signing::VerifyError>(result)));
}

// Builds a payload of the one length that nonce purposes accept; different fills give different
// messages.
std::vector<std::uint8_t> nonce(std::uint8_t fill = 0) { return std::vector<std::uint8_t>(32, fill); }

TEST(DevicePublicKeyRules, CanonicalisesCompressedAndKeepsCanonical) {
  TestDeviceKey key;
  // The DER form has a 26-byte header and a 65-byte point, 91 bytes in all. That is 30 full groups
  // and one byte over, so 31 groups of four characters with two padding signs.
  EXPECT_EQ(key.canonical().size(), 124u);
  EXPECT_TRUE(key.canonical().ends_with("=="));
  EXPECT_EQ(canonical_or_refusal(key.compressed()), key.canonical());
  EXPECT_EQ(canonical_or_refusal(key.canonical()), key.canonical());
  // The ledger takes the compressed form too and stores the same canonical text, so one device
  // cannot appear under two keys.
  EXPECT_EQ(std::get<std::string>(fh_identity::ledger::controller_key(key.compressed())), key.canonical());
}

// Each case is a different way of writing a key, or something close to one. Accepting any of them
// would allow several texts for one device, or a point that is no usable key.
TEST(DevicePublicKeyRules, RefusesEveryOtherEncoding) {
  TestDeviceKey key;
  const std::string canonical = key.canonical();
  auto der = key.der();

  auto with_extra_byte = der;
  with_extra_byte.push_back(0x00);
  auto other_curve = der;  // secp256k1 (1.3.132.0.10) does not fit the fixed header; P-384's OID tail differs
  // Index 22 is the last byte of the curve's object identifier.
  other_curve[22] = 0x08;
  auto hybrid_point = der;
  // Index 26 is the first byte of the point, where 04 marks the uncompressed form and 06 a hybrid
  // one.
  hybrid_point[26] = 0x06;
  auto off_curve = der;
  // Index 90 is the last byte of y. Changing it while x stays the same leaves a point that does
  // not satisfy the curve equation.
  off_curve[90] ^= 0x01;
  auto unused_bits = der;
  // Index 25 holds the number of unused bits in the bit string, which must be zero for whole
  // bytes.
  unused_bits[25] = 0x01;
  auto long_form_length = der;  // 30 81 59 ...: a non-minimal length
  long_form_length.insert(long_form_length.begin() + 1, 0x81);
  // The bit string holds just the unused-bits byte and a single 00, the encoding of the point at
  // infinity. The outer length is 0x19, or 25, to match the shorter content.
  std::vector<std::uint8_t> infinity = {0x30, 0x19, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                        0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                        0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x02, 0x00, 0x00};
  std::string stray_bits = canonical;  // "...A==" -> "...B==": the last symbol's unused bits set
  stray_bits[121] = stray_bits[121] == 'A' ? 'B' : static_cast<char>(stray_bits[121] & ~1);
  std::string hex;
  for (auto byte : der)
    hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];

  // The raw point is the DER from index 26 onwards: the right 65 bytes, but without the header
  // that names the curve. Cutting the canonical text at 122 removes just the two padding signs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"padding removed", canonical.substr(0, 122)},
      {"line break", canonical.substr(0, 64) + "\n" + canonical.substr(64)},
      {"stray bits", stray_bits},
      {"extra byte", encode(with_extra_byte)},
      {"other curve", encode(other_curve)},
      {"hybrid point", encode(hybrid_point)},
      {"off the curve", encode(off_curve)},
      {"unused bits", encode(unused_bits)},
      {"long-form length", encode(long_form_length)},
      {"point at infinity", encode(infinity)},
      {"raw point", encode(std::span(der).subspan(26))},
      {"PEM", "-----BEGIN PUBLIC KEY-----\n" + canonical + "\n-----END PUBLIC KEY-----\n"},
      {"hex", hex},
      {"word", "host"},
  };
  for (const auto &[name, text] : cases) {
    EXPECT_EQ(canonical_or_refusal(text), "pubkey is not base64 of a P-256 DER SPKI key") << name;
    // The ledger must refuse the same texts, so that the two entry points do not drift apart.
    EXPECT_TRUE(std::holds_alternative<fh_identity::ledger::LedgerKeyError>(fh_identity::ledger::controller_key(text)))
        << name;
  }
  // The stray-bits case must differ from the canonical text only in those bits.
  EXPECT_NE(stray_bits, canonical);
}

TEST(DevicePublicKeyRules, FingerprintIsSixGroupsOfTheCanonicalDigest) {
  TestDeviceKey key;
  const auto fingerprint = std::get<std::string>(signing::public_key_fingerprint(key.canonical()));
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{4} ){5}[0-9A-F]{4}"))) << fingerprint;
  // The key is made canonical before hashing, so both encodings of one device show the same
  // fingerprint.
  EXPECT_EQ(std::get<std::string>(signing::public_key_fingerprint(key.compressed())), fingerprint);
  EXPECT_EQ(std::get<signing::VerifyError>(signing::public_key_fingerprint("nope")), signing::VerifyError::PublicKey);
}

TEST(DevicePublicKeyRules, FingerprintOfAKnownKey) {
  // The generator point of P-256 as a public key.
  const std::string point =
      "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C2964FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315E"
      "CECBB6406837BF51F5";
  // The fixed header that precedes an uncompressed P-256 point. Length 0x59 is 89, the bytes after
  // the first two, and 0x42 is 66, the unused-bits byte plus the 65-byte point.
  std::vector<std::uint8_t> der = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                                   0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  // Every two hex digits give one byte, so 130 digits add 65 bytes and complete the 91-byte DER.
  for (std::size_t i = 0; i < point.size(); i += 2) {
    der.push_back(static_cast<std::uint8_t>(std::stoi(point.substr(i, 2), nullptr, 16)));
  }
  const auto digest = fh_identity::digest::sha256(der);
  // Room for 24 hex digits, five spaces and the terminator.
  char expected[30];
  // The expected text is built straight from the first 12 digest bytes, so it does not depend on
  // the formatting code under test.
  std::snprintf(expected, sizeof expected, "%02X%02X %02X%02X %02X%02X %02X%02X %02X%02X %02X%02X", digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                digest[10], digest[11]);
  EXPECT_EQ(std::get<std::string>(signing::public_key_fingerprint(encode(der))), expected);
}

TEST(SigningMessages, PrefixesThePayloadWithThePurpose) {
  auto message =
      std::get<std::vector<std::uint8_t>>(signing::signing_message(signing::SigningPurpose::Register, nonce()));
  // The register prefix has 24 bytes and the nonce 32. The sizes below follow the same way: 21 +
  // 32 for hello, 29 + 32 for api-challenge and 19 + 1 for the one-byte sdp payload.
  ASSERT_EQ(message.size(), 56u);
  EXPECT_EQ(std::string(message.begin(), message.begin() + 24), "tamberlowen/register/v1|");
  EXPECT_EQ(std::vector<std::uint8_t>(message.begin() + 24, message.end()), nonce());
  EXPECT_EQ(
      std::get<std::vector<std::uint8_t>>(signing::signing_message(signing::SigningPurpose::Hello, nonce())).size(),
      53u);
  EXPECT_EQ(
      std::get<std::vector<std::uint8_t>>(signing::signing_message(signing::SigningPurpose::ApiChallenge, nonce()))
          .size(),
      61u);
  const std::vector<std::uint8_t> one = {'x'};
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(signing::signing_message(signing::SigningPurpose::Sdp, one)).size(),
            20u);
}

TEST(SigningMessages, RefusesWrongPayloadLengthsAndCodes) {
  // If a message were built after all, std::get would throw and fail the test.
  auto refusal = [](signing::SigningPurpose purpose, std::size_t length) {
    return std::get<signing::SigningError>(signing::signing_message(purpose, std::vector<std::uint8_t>(length)))
        .message;
  };
  // Lengths on both sides of 32 are tried, so neither a minimum nor a maximum alone would pass.
  EXPECT_EQ(refusal(signing::SigningPurpose::Hello, 31), "a hello nonce must be exactly 32 bytes, got 31");
  EXPECT_EQ(refusal(signing::SigningPurpose::Hello, 33), "a hello nonce must be exactly 32 bytes, got 33");
  EXPECT_EQ(refusal(signing::SigningPurpose::ApiChallenge, 0), "a api-challenge nonce must be exactly 32 bytes, got 0");
  EXPECT_EQ(refusal(signing::SigningPurpose::Sdp, 0), "an sdp signing payload must not be empty");
  EXPECT_EQ(std::get<signing::SigningError>(signing::purpose_from_code(4)).message, "unknown signing purpose 4");
  EXPECT_EQ(std::get<signing::SigningError>(signing::purpose_from_code(-1)).message, "unknown signing purpose -1");
}

// Fixes one purpose and payload, so a test varies only the key and the signature. The message is
// the bytes to sign for that payload.
class SignatureVerification : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> payload = nonce(7);
  // Built from payload, which must therefore be declared before it.
  std::vector<std::uint8_t> message =
      std::get<std::vector<std::uint8_t>>(signing::signing_message(signing::SigningPurpose::Hello, payload));
  TestDeviceKey key;

  // Turns the possible results into one string: success, a payload error with its own message, or
  // a key or signature error.
  std::string outcome(std::string_view pubkey, std::string_view signature) {
    auto result = signing::verify(signing::SigningPurpose::Hello, payload, pubkey, signature);
    if (std::holds_alternative<signing::Verified>(result)) return "verified";
    if (auto *error = std::get_if<signing::SigningError>(&result)) return error->message;
    return std::string(signing::text(std::get<signing::VerifyError>(result)));
  }

  // Re-encodes (r, s) as DER, optionally with s replaced by n - s or with a superfluous zero in r.
  std::string reencoded(bool high_s, bool padded_r) {
    // Starts from a fresh, valid signature, so what verify says depends only on the change made to
    // the encoding.
    auto der = key.sign(message);
    // d2i_ECDSA_SIG moves the pointer it is given past what it read, so it gets a copy.
    const unsigned char *cursor = der.data();
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    const BIGNUM *r = nullptr, *s = nullptr;
    // r and s are borrowed from sig and die with it. Both must be used or copied before
    // ECDSA_SIG_free below.
    ECDSA_SIG_get0(sig, &r, &s);
    std::vector<std::uint8_t> r_bytes(static_cast<std::size_t>(BN_num_bytes(r))), s_bytes;
    BN_bn2bin(r, r_bytes.data());
    BIGNUM *order = BN_new();
    BN_hex2bn(&order, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    BIGNUM *new_s = BN_dup(s);
    // If (r, s) verifies, so does (r, n - s), so the new pair is still a valid signature of the
    // message.
    if (high_s) BN_sub(new_s, order, s);
    // BN_num_bytes counts no leading zero bytes, so the value starts out minimal and any padding
    // is added on purpose.
    s_bytes.resize(static_cast<std::size_t>(BN_num_bytes(new_s)));
    BN_bn2bin(new_s, s_bytes.data());
    BN_free(order);
    BN_free(new_s);
    ECDSA_SIG_free(sig);
    // Writes a DER integer from the inside out: value, sign byte, length, tag. A 32-byte value
    // starting with 9A has its top bit set and would read as negative, so it gets a 00 and becomes
    // 02 21 00 9A and so on.
    auto integer = [](std::vector<std::uint8_t> value, bool pad) {
      if (value[0] & 0x80) value.insert(value.begin(), 0x00);
      if (pad) value.insert(value.begin(), 0x00);  // one zero more than the sign needs
      // The length must be taken before the tag goes in, since it counts only the content.
      value.insert(value.begin(), static_cast<std::uint8_t>(value.size()));
      value.insert(value.begin(), 0x02);
      return value;
    };
    auto body = integer(r_bytes, padded_r);
    auto s_der = integer(s_bytes, false);
    body.insert(body.end(), s_der.begin(), s_der.end());
    // One length byte is enough: with the extra zero the two integers take at most 36 and 35
    // bytes, 71 in all and below the limit of 128.
    body.insert(body.begin(), static_cast<std::uint8_t>(body.size()));
    body.insert(body.begin(), 0x30);
    return encode(body);
  }
};

TEST_F(SignatureVerification, AcceptsAValidSignatureWithEitherKeyEncoding) {
  EXPECT_EQ(outcome(key.canonical(), key.sign_base64(message)), "verified");
  EXPECT_EQ(outcome(key.compressed(), key.sign_base64(message)), "verified");
}

TEST_F(SignatureVerification, AcceptsHighS) { EXPECT_EQ(outcome(key.canonical(), reencoded(true, false)), "verified"); }

// The wrong inputs go from the last check back to the first: a signature that does not verify, a
// signature that does not parse, a bad key and a bad payload.
TEST_F(SignatureVerification, RefusesInTheOrderOfItsSteps) {
  const std::string good = key.sign_base64(message);
  // Same purpose and length, but the nonce is filled with 8 instead of 7, so only the content
  // differs from what verify rebuilds.
  auto other = std::get<std::vector<std::uint8_t>>(signing::signing_message(signing::SigningPurpose::Hello, nonce(8)));
  auto truncated = *decode(good);
  truncated.pop_back();
  auto trailing = *decode(good);
  trailing.push_back(0);
  // Well-formed DER for r = 0 and s = 1. It passes the encoding check and fails in verification,
  // because r must be at least 1.
  const std::string zero_r = encode(std::vector<std::uint8_t>{0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01});

  EXPECT_EQ(outcome(key.canonical(), key.sign_base64(other)),
            "the signature does not verify against the presented pubkey");
  EXPECT_EQ(outcome(TestDeviceKey().canonical(), good), "the signature does not verify against the presented pubkey");
  EXPECT_EQ(outcome(key.canonical(), zero_r), "the signature does not verify against the presented pubkey");
  // The extra zero does not change the value of r, yet the signature is refused, because DER
  // allows only the shortest form.
  EXPECT_EQ(outcome(key.canonical(), reencoded(false, true)), "sig is not base64 of an ASN.1 DER signature");
  EXPECT_EQ(outcome(key.canonical(), encode(truncated)), "sig is not base64 of an ASN.1 DER signature");
  EXPECT_EQ(outcome(key.canonical(), encode(trailing)), "sig is not base64 of an ASN.1 DER signature");
  // One character less leaves an incomplete base64 group, so this fails before any DER is read.
  EXPECT_EQ(outcome(key.canonical(), good.substr(0, good.size() - 1)), "sig is not base64 of an ASN.1 DER signature");
  EXPECT_EQ(outcome(key.canonical(), ""), "sig is not base64 of an ASN.1 DER signature");
  // Key and signature are both unusable, and the key is reported.
  EXPECT_EQ(outcome("garbage", "garbage"), "pubkey is not base64 of a P-256 DER SPKI key");
  // Here the payload has five bytes as well, and its length is reported before the key is looked
  // at.
  auto wrong_length =
      signing::verify(signing::SigningPurpose::Hello, std::span(payload).subspan(0, 5), "garbage", "garbage");
  EXPECT_EQ(std::get<signing::SigningError>(wrong_length).message, "a hello nonce must be exactly 32 bytes, got 5");
}

}  // namespace
