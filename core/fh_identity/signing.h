// Device public keys and the exact bytes a device key signs.
//
// A device public key travels as standard base64 of a DER SubjectPublicKeyInfo holding a P-256
// point. Its canonical form re-encodes the point uncompressed (91 DER bytes, 124 characters);
// two texts name the same key exactly when their canonical forms are equal. Signing messages are
// "tamberlowen/" + purpose + "/v1|" followed by the raw payload. Pure; any thread; no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fh_identity::signing {

enum class SigningPurpose : std::int32_t { Hello = 0, Register = 1, Sdp = 2, ApiChallenge = 3 };

// A refusal of the purpose or payload rules, with its sentence.
struct SigningError {
  std::string message;
};

// Why a device signature was refused.
enum class VerifyError {
  PublicKey,          // "pubkey is not base64 of a P-256 DER SPKI key"
  SignatureEncoding,  // "sig is not base64 of an ASN.1 DER signature"
  Mismatch,           // "the signature does not verify against the presented pubkey"
};
std::string_view text(VerifyError error);

inline constexpr std::string_view kPublicKeyRefusal = "pubkey is not base64 of a P-256 DER SPKI key";

// The purpose of a core code 0 to 3, or "unknown signing purpose {code}".
std::variant<SigningPurpose, SigningError> purpose_from_code(std::int32_t code);

// "hello", "register", "sdp" or "api-challenge".
std::string_view purpose_name(SigningPurpose purpose);

// The signing message, or the payload refusal: an empty "sdp" payload, or a nonce that is not
// exactly 32 bytes for the other purposes.
std::variant<std::vector<std::uint8_t>, SigningError> signing_message(SigningPurpose purpose,
                                                                      std::span<const std::uint8_t> payload);

// A P-256 public point, uncompressed: 0x04, X, Y.
using UncompressedPoint = std::array<std::uint8_t, 65>;

// The point of a device public key text in any accepted form (uncompressed or compressed point,
// exactly one minimal DER SubjectPublicKeyInfo, strict base64), validated on the curve; nothing
// for anything else.
std::variant<UncompressedPoint, VerifyError> parse_public_key(std::string_view text);

// The 91 canonical DER bytes of a point.
std::array<std::uint8_t, 91> canonical_der(const UncompressedPoint &point);

// The canonical text of a key, or VerifyError::PublicKey.
std::variant<std::string, VerifyError> canonical_public_key(std::string_view text);

// "XXXX XXXX XXXX XXXX XXXX XXXX": the first 12 bytes of SHA-256 of the canonical DER, upper-case
// hex in six groups of four; or VerifyError::PublicKey.
std::variant<std::string, VerifyError> public_key_fingerprint(std::string_view text);

struct Verified {};

// Checks a base64 DER ECDSA P-256/SHA-256 signature over the signing message of the purpose and
// payload. The key may be in any accepted form; the signature must be minimal DER (high s is
// accepted). The first failing step decides the refusal.
std::variant<Verified, SigningError, VerifyError> verify(SigningPurpose purpose, std::span<const std::uint8_t> payload,
                                                         std::string_view pubkey, std::string_view signature);

}  // namespace fh_identity::signing
