/*
 * Holds a P-256 key pair in an OpenSSL EVP_PKEY and signs with it over SHA-256. The pair is either
 * generated or rebuilt from a 32-byte private scalar, whose public point is then computed. The
 * public-key getters and verify all start from publicKeyDER and leave conversion and checking to
 * DeviceSigningKey. The deleters below free OpenSSL objects when a step throws halfway. Failures
 * while rebuilding a key are DeviceKeyError; those of the other OpenSSL calls here are
 * std::runtime_error.
 */
#include "FarHandCore/Identity/DeviceKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "FarHandCore/Identity/DeviceKeyError.h"
#include "FarHandCore/Identity/DeviceSigningKey.h"

namespace {

struct NumberFree {
  // Wipes the number before freeing it, because the numbers held this way are private scalars.
  void operator()(BIGNUM *number) const { BN_clear_free(number); }
};
struct GroupFree {
  void operator()(EC_GROUP *group) const { EC_GROUP_free(group); }
};
struct PointFree {
  void operator()(EC_POINT *point) const { EC_POINT_free(point); }
};
struct BuilderFree {
  void operator()(OSSL_PARAM_BLD *builder) const { OSSL_PARAM_BLD_free(builder); }
};
struct ParamsFree {
  void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};
struct ContextFree {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// The last OpenSSL error as text, the queue cleared.
std::string openSSLFailure(const char *what) {
  // Takes the oldest queued error and drops the rest, so that leftovers cannot show up in the
  // message of a later failure.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

void DeviceKey::KeyFree::operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }

DeviceKey::DeviceKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
  if (!key_) throw std::runtime_error(openSSLFailure("P-256 key generation failed"));
}

DeviceKey DeviceKey::fromRawPrivateKey(std::span<const std::uint8_t> raw) {
  if (raw.size() != 32) {
    throw DeviceKeyError::malformedPrivateKey("a P-256 private key is 32 bytes, not " + std::to_string(raw.size()));
  }
  std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  std::unique_ptr<BIGNUM, NumberFree> scalar(BN_bin2bn(raw.data(), 32, nullptr));
  if (!group || !scalar) throw DeviceKeyError::malformedPrivateKey(openSSLFailure("out of memory"));
  // A private scalar must lie from 1 to the group order minus 1. Zero would give the point at
  // infinity, and a value at or above the order would act as a smaller scalar. The order is
  // borrowed from the group and must not be freed.
  if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    throw DeviceKeyError::malformedPrivateKey("the value is not a valid P-256 private key");
  }
  std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(group.get()));
  // An uncompressed point is one tag byte, 32 bytes of X and 32 bytes of Y: 65 in all.
  unsigned char publicKey[65];
  // With no extra point and factor, EC_POINT_mul multiplies the curve's generator by the scalar,
  // which gives the public key.
  if (!point || EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr) != 1 ||
      EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, publicKey, sizeof publicKey,
                         nullptr) != sizeof publicKey) {
    throw DeviceKeyError::malformedPrivateKey(openSSLFailure("the public key could not be derived"));
  }
  std::unique_ptr<OSSL_PARAM_BLD, BuilderFree> builder(OSSL_PARAM_BLD_new());
  // The builder keeps pointers to the scalar and the public bytes, not copies, so both must stay
  // alive until OSSL_PARAM_BLD_to_param has run.
  if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey, sizeof publicKey) != 1) {
    throw DeviceKeyError::malformedPrivateKey(openSSLFailure("out of memory"));
  }
  std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(builder.get()));
  std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY *key = nullptr;
  // EVP_PKEY_KEYPAIR imports the private and the public part together; publicKeyDER later encodes
  // the public one.
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    throw DeviceKeyError::malformedPrivateKey(openSSLFailure("the key could not be built"));
  }
  return DeviceKey(key);
}

std::vector<std::uint8_t> DeviceKey::rawPrivateKey() const {
  // Starting from null makes OpenSSL allocate the number, which then has to be freed here.
  BIGNUM *number = nullptr;
  if (EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &number) != 1) {
    throw std::runtime_error(openSSLFailure("the private key could not be read"));
  }
  std::unique_ptr<BIGNUM, NumberFree> owned(number);
  std::vector<std::uint8_t> raw(32);
  // Pads with zeros on the left: a scalar that fits in 31 bytes comes out as one zero byte and
  // those 31. fromRawPrivateKey accepts exactly 32 bytes, so an unpadded value could not be read
  // back.
  if (BN_bn2binpad(owned.get(), raw.data(), 32) != 32) {
    throw std::runtime_error(openSSLFailure("the private key could not be read"));
  }
  return raw;
}

std::vector<std::uint8_t> DeviceKey::publicKeyDER() const {
  unsigned char *der = nullptr;
  const int length = i2d_PUBKEY(key_.get(), &der);
  if (length <= 0) throw std::runtime_error(openSSLFailure("the public key could not be encoded"));
  // i2d_PUBKEY allocated the buffer because it was given a null pointer; the bytes are copied and
  // the original goes back through OPENSSL_free.
  std::vector<std::uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

std::string DeviceKey::publicKeyBase64() const { return DeviceSigningKey::base64(publicKeyDER()); }
std::vector<std::uint8_t> DeviceKey::publicKeyRepresentation() const {
  return DeviceSigningKey::x963FromDER(publicKeyDER());
}
std::string DeviceKey::publicKeyHex() const { return DeviceSigningKey::hex(publicKeyRepresentation()); }

std::vector<std::uint8_t> DeviceKey::sign(std::span<const std::uint8_t> data) const {
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  std::size_t length = 0;
  // The call with a null output only asks for the largest possible signature size; the signing
  // itself happens in the second call.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1) {
    throw std::runtime_error(openSSLFailure("signing failed"));
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) {
    throw std::runtime_error(openSSLFailure("signing failed"));
  }
  // ECDSA signatures in DER vary in length. For P-256 the room is 72 bytes and the result is often
  // 70 or 71, so the unused tail is cut off.
  signature.resize(length);
  return signature;
}

bool DeviceKey::verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> data) const {
  return DeviceSigningKey::verifyWithDER(publicKeyDER(), signature, data);
}
