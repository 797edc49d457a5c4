// A throwaway P-256 device key for tests: its public key in the accepted encodings and DER
// signatures made with OpenSSL, independently of the code under test.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fh_identity/base64.h"

namespace test_support {

class TestDeviceKey {
 public:
  TestDeviceKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("keygen failed");
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key_.get(), &der);
    if (length != 91) throw std::runtime_error("unexpected SPKI length");
    der_.assign(der, der + length);
    OPENSSL_free(der);
  }

  // The 91 canonical DER bytes (OpenSSL writes the point uncompressed).
  const std::vector<std::uint8_t> &der() const { return der_; }
  std::string canonical() const { return fh_identity::base64::encode(der_); }

  // The same key as a 59-byte SubjectPublicKeyInfo with the compressed point.
  std::vector<std::uint8_t> compressed_der() const {
    std::vector<std::uint8_t> out = {0x30, 0x39, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                                     0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x22, 0x00};
    out.push_back((der_[90] & 1) ? 0x03 : 0x02);
    out.insert(out.end(), der_.begin() + 27, der_.begin() + 59);
    return out;
  }
  std::string compressed() const { return fh_identity::base64::encode(compressed_der()); }

  // DER ECDSA-Sig-Value over SHA-256 of the message.
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
      throw std::runtime_error("sign failed");
    }
    std::vector<std::uint8_t> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
      throw std::runtime_error("sign failed");
    }
    signature.resize(length);
    return signature;
  }
  std::string sign_base64(std::span<const std::uint8_t> message) const {
    return fh_identity::base64::encode(sign(message));
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::vector<std::uint8_t> der_;
};

}  // namespace test_support
