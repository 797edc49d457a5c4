/*
 * Supplies what the device-key implementations share, built on their virtual publicKeyDER(). The
 * member functions fetch that DER and pass it to static helpers, which also accept a key from
 * elsewhere. Point extraction and verification both go through parsePublicKey, so they accept
 * exactly the same keys. Failures come back as an empty result or false, with OpenSSL's error
 * queue cleared.
 */
#include "FarHandCore/Identity/DeviceSigningKey.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <memory>

namespace {

struct KeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// The P-256 public key of a DER SubjectPublicKeyInfo with nothing after it, or null.
std::unique_ptr<EVP_PKEY, KeyFree> parsePublicKey(std::span<const std::uint8_t> der) {
  // d2i_PUBKEY moves the cursor past what it parsed, so comparing it with the end below exposes
  // trailing bytes.
  const unsigned char *cursor = der.data();
  std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
  if (!key || cursor != der.data() + der.size() || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
    // The error queue belongs to the thread; entries left here could be taken for the failure of a
    // later, unrelated OpenSSL call.
    ERR_clear_error();
    return nullptr;
  }
  // "prime256v1" is OpenSSL's name for P-256 and fits easily; a name too long for the buffer fails
  // the call and rejects the key.
  char group[32] = {};
  if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
      std::string_view(group) != "prime256v1") {
    ERR_clear_error();
    return nullptr;
  }
  return key;
}

}  // namespace

std::string DeviceSigningKey::base64(std::span<const std::uint8_t> bytes) {
  // The encoded length counts a closing NUL, which the resize drops: 91 bytes need 124 characters,
  // so 125 are allocated and 124 kept.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

std::string DeviceSigningKey::hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High half first: 0xa7 gives digits[10], "a", then digits[7], "7".
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
  }
  return text;
}

std::string DeviceSigningKey::publicKeyBase64() const { return base64(publicKeyDER()); }

std::vector<std::uint8_t> DeviceSigningKey::publicKeyX963() const { return x963FromDER(publicKeyDER()); }

std::string DeviceSigningKey::publicKeyHex() const { return hex(publicKeyX963()); }

bool DeviceSigningKey::verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> data) const {
  return verifyWithDER(publicKeyDER(), signature, data);
}

std::vector<std::uint8_t> DeviceSigningKey::x963FromDER(std::span<const std::uint8_t> der) {
  const auto key = parsePublicKey(der);
  if (!key) return {};
  std::vector<std::uint8_t> point(65);
  std::size_t length = 0;
  // An uncompressed point is 0x04 plus two 32-byte coordinates, 65 bytes in all. Another encoding,
  // such as a 33-byte compressed point, gives an empty result.
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1 ||
      length != 65 || point[0] != 0x04) {
    ERR_clear_error();
    return {};
  }
  return point;
}

bool DeviceSigningKey::verifyWithDER(std::span<const std::uint8_t> der, std::span<const std::uint8_t> signature,
                                     std::span<const std::uint8_t> data) {
  const auto key = parsePublicKey(der);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  // Compares with 1 because EVP_DigestVerify returns 0 for a wrong signature and can return a
  // negative value for other errors, which would convert to true.
  const bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                     EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
  ERR_clear_error();
  return valid;
}
