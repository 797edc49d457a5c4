#include "fh_identity/signing.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "fh_identity/base64.h"
#include "fh_identity/digest.h"

namespace fh_identity::signing {
namespace {

constexpr std::size_t kNonceLength = 32;

// SEQUENCE { SEQUENCE { OID id-ecPublicKey, OID prime256v1 }, BIT STRING (0 unused bits) ... }.
// Every length here is below 128, so minimal DER has exactly one length byte each and the whole
// header is fixed: a key is accepted only when its bytes are one of these two headers followed by
// the point, with nothing after it.
constexpr std::array<std::uint8_t, 26> kUncompressedHeader = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                                              0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                              0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
constexpr std::array<std::uint8_t, 26> kCompressedHeader = {0x30, 0x39, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                                            0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                            0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x22, 0x00};

struct OpenSslDeleter {
  void operator()(EC_GROUP *group) const { EC_GROUP_free(group); }
  void operator()(EC_POINT *point) const { EC_POINT_free(point); }
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter>;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The SEC1 point inside the DER bytes, when they are exactly one accepted SubjectPublicKeyInfo.
std::optional<std::span<const std::uint8_t>> sec1_point(std::span<const std::uint8_t> der) {
  if (der.size() == kUncompressedHeader.size() + 65 && starts_with(der, kUncompressedHeader) &&
      der[kUncompressedHeader.size()] == 0x04) {
    return der.subspan(kUncompressedHeader.size());
  }
  if (der.size() == kCompressedHeader.size() + 33 && starts_with(der, kCompressedHeader) &&
      (der[kCompressedHeader.size()] == 0x02 || der[kCompressedHeader.size()] == 0x03)) {
    return der.subspan(kCompressedHeader.size());
  }
  return std::nullopt;
}

// The uncompressed form of a SEC1 point when it lies on P-256 and is not the point at infinity.
std::optional<UncompressedPoint> validated_point(std::span<const std::uint8_t> sec1) {
  // Building the group costs more than decoding a point, so it is made once and then only read
  // (reading a group is safe from any number of threads).
  static const OpenSslPtr<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  if (!group) throw std::runtime_error("P-256 is not available");
  OpenSslPtr<EC_POINT> point(EC_POINT_new(group.get()));
  if (!point) throw std::bad_alloc();
  std::optional<UncompressedPoint> result;
  // oct2point refuses coordinates outside the field and points off the curve; P-256 has cofactor
  // 1, so every point on the curve but infinity is a valid public key.
  if (EC_POINT_oct2point(group.get(), point.get(), sec1.data(), sec1.size(), nullptr) == 1 &&
      EC_POINT_is_at_infinity(group.get(), point.get()) == 0 &&
      EC_POINT_is_on_curve(group.get(), point.get(), nullptr) == 1) {
    UncompressedPoint out{};
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), nullptr) ==
        out.size()) {
      result = out;
    }
  }
  ERR_clear_error();
  return result;
}

// Reads one minimal DER INTEGER that is non-negative and at most 32 bytes once a leading zero
// sign byte is removed; advances `at` past it.
bool read_integer(std::span<const std::uint8_t> der, std::size_t &at) {
  if (der.size() - at < 2 || der[at] != 0x02) return false;
  const std::size_t length = der[at + 1];
  if (length == 0 || length >= 0x80 || der.size() - at - 2 < length) return false;
  const auto value = der.subspan(at + 2, length);
  if (value[0] & 0x80) return false;                                       // negative
  if (length > 1 && value[0] == 0x00 && !(value[1] & 0x80)) return false;  // superfluous leading zero
  const std::size_t magnitude = (value[0] == 0x00 && length > 1) ? length - 1 : length;
  if (magnitude > 32) return false;
  at += 2 + length;
  return true;
}

// A DER ECDSA-Sig-Value: SEQUENCE { INTEGER r, INTEGER s } filling the bytes exactly. Its content
// is at most 70 bytes, so the sequence length is always a single short-form byte.
bool is_strict_signature(std::span<const std::uint8_t> der) {
  if (der.size() < 2 || der[0] != 0x30 || der[1] >= 0x80 || der[1] != der.size() - 2) return false;
  std::size_t at = 2;
  return read_integer(der, at) && read_integer(der, at) && at == der.size();
}

}  // namespace

std::string_view text(VerifyError error) {
  switch (error) {
    case VerifyError::PublicKey:
      return kPublicKeyRefusal;
    case VerifyError::SignatureEncoding:
      return "sig is not base64 of an ASN.1 DER signature";
    case VerifyError::Mismatch:
      return "the signature does not verify against the presented pubkey";
  }
  return "the signature does not verify against the presented pubkey";
}

std::variant<SigningPurpose, SigningError> purpose_from_code(std::int32_t code) {
  if (code >= 0 && code <= 3) return static_cast<SigningPurpose>(code);
  return SigningError{"unknown signing purpose " + std::to_string(code)};
}

std::string_view purpose_name(SigningPurpose purpose) {
  switch (purpose) {
    case SigningPurpose::Hello:
      return "hello";
    case SigningPurpose::Register:
      return "register";
    case SigningPurpose::Sdp:
      return "sdp";
    case SigningPurpose::ApiChallenge:
      return "api-challenge";
  }
  throw std::logic_error("unknown signing purpose");
}

std::variant<std::vector<std::uint8_t>, SigningError> signing_message(SigningPurpose purpose,
                                                                      std::span<const std::uint8_t> payload) {
  const std::string_view name = purpose_name(purpose);
  if (purpose == SigningPurpose::Sdp) {
    if (payload.empty()) return SigningError{"an sdp signing payload must not be empty"};
  } else if (payload.size() != kNonceLength) {
    return SigningError{"a " + std::string(name) + " nonce must be exactly " + std::to_string(kNonceLength) +
                        " bytes, got " + std::to_string(payload.size())};
  }
  std::vector<std::uint8_t> message;
  message.reserve(16 + name.size() + payload.size());
  for (std::string_view part : {std::string_view("tamberlowen/"), name, std::string_view("/v1|")}) {
    message.insert(message.end(), part.begin(), part.end());
  }
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

std::variant<UncompressedPoint, VerifyError> parse_public_key(std::string_view text) {
  const auto der = base64::decode(text);
  if (!der) return VerifyError::PublicKey;
  const auto sec1 = sec1_point(*der);
  if (!sec1) return VerifyError::PublicKey;
  auto point = validated_point(*sec1);
  if (!point) return VerifyError::PublicKey;
  return *point;
}

std::array<std::uint8_t, 91> canonical_der(const UncompressedPoint &point) {
  std::array<std::uint8_t, 91> der{};
  std::copy(kUncompressedHeader.begin(), kUncompressedHeader.end(), der.begin());
  std::copy(point.begin(), point.end(), der.begin() + kUncompressedHeader.size());
  return der;
}

std::variant<std::string, VerifyError> canonical_public_key(std::string_view text) {
  auto point = parse_public_key(text);
  if (auto *error = std::get_if<VerifyError>(&point)) return *error;
  return base64::encode(canonical_der(std::get<UncompressedPoint>(point)));
}

std::variant<std::string, VerifyError> public_key_fingerprint(std::string_view text) {
  auto point = parse_public_key(text);
  if (auto *error = std::get_if<VerifyError>(&point)) return *error;
  const auto digest = digest::sha256(canonical_der(std::get<UncompressedPoint>(point)));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(29);
  for (std::size_t i = 0; i < 12; ++i) {
    if (i > 0 && i % 2 == 0) out += ' ';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::variant<Verified, SigningError, VerifyError> verify(SigningPurpose purpose, std::span<const std::uint8_t> payload,
                                                         std::string_view pubkey, std::string_view signature) {
  auto message = signing_message(purpose, payload);
  if (auto *error = std::get_if<SigningError>(&message)) return *error;
  auto point = parse_public_key(pubkey);
  if (auto *error = std::get_if<VerifyError>(&point)) return *error;
  const auto der_signature = base64::decode(signature);
  if (!der_signature || !is_strict_signature(*der_signature)) return VerifyError::SignatureEncoding;

  // The key is built from the validated point directly: OpenSSL's DER decoder would search all of
  // its decoders on every call, which costs more than the verification itself.
  auto &uncompressed = std::get<UncompressedPoint>(point);
  char group_name[] = "prime256v1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, uncompressed.data(), uncompressed.size()),
      OSSL_PARAM_construct_end()};
  OpenSslPtr<EVP_PKEY_CTX> key_context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY *raw_key = nullptr;
  if (key_context && EVP_PKEY_fromdata_init(key_context.get()) == 1) {
    EVP_PKEY_fromdata(key_context.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM *>(params));
  }
  OpenSslPtr<EVP_PKEY> key(raw_key);
  OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
  bool verified = false;
  if (key && context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1) {
    const auto &bytes = std::get<std::vector<std::uint8_t>>(message);
    // Only 1 means a valid signature; 0 is a mismatch and negative values are errors.
    verified =
        EVP_DigestVerify(context.get(), der_signature->data(), der_signature->size(), bytes.data(), bytes.size()) == 1;
  }
  ERR_clear_error();
  if (!key || !context) throw std::runtime_error("OpenSSL could not prepare a verification");
  if (!verified) return VerifyError::Mismatch;
  return Verified{};
}

}  // namespace fh_identity::signing
