// A throwaway P-256 device key made with OpenSSL, and a DeviceMessageSigner over it.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TolvaneCore/Base64.h"
#include "TolvaneCore/DeviceMessageSigner.h"

namespace wrapper_test {

class TestSigner : public TolvaneCore::DeviceMessageSigner {
 public:
  TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free) {
    unsigned char *der = nullptr;
    // With a null pointer, i2d_PUBKEY allocates the buffer itself, so it is copied into der_ and
    // then released with OPENSSL_free.
    const int length = i2d_PUBKEY(key_.get(), &der);
    if (length <= 0) throw std::runtime_error("i2d_PUBKEY failed");
    der_.assign(der, der + length);
    OPENSSL_free(der);
  }

  std::string canonical() const { return TolvaneCore::Base64::encode(der_); }
  std::string compressed() const {
    // Builds the compressed encoding by hand. The 91-byte DER key has 26 header bytes, a point
    // marker, then X and Y of 32 bytes each. Keeping X alone gives 26 + 1 + 32 = 59 bytes, so the
    // outer length becomes 57 (0x39) and the bit string's length 34 (0x22).
    std::vector<std::uint8_t> out(der_.begin(), der_.begin() + 26);
    out[1] = 0x39;
    out[24] = 0x22;
    // The marker records whether Y is odd, which its last byte tells.
    out.push_back((der_[90] & 1) ? 0x03 : 0x02);
    out.insert(out.end(), der_.begin() + 27, der_.begin() + 59);
    return TolvaneCore::Base64::encode(out);
  }

  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> bytes) override {
    signed_.assign(bytes.begin(), bytes.end());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, bytes.data(), bytes.size()) != 1) {
      throw std::runtime_error("sign failed");
    }
    std::vector<std::uint8_t> signature(length);
    EVP_DigestSign(context.get(), signature.data(), &length, bytes.data(), bytes.size());
    // The first EVP_DigestSign call gives an upper bound; a DER signature is often shorter.
    signature.resize(length);
    return signature;
  }

  // The bytes of the last sign() call.
  std::vector<std::uint8_t> signed_;

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::vector<std::uint8_t> der_;
};

}  // namespace wrapper_test
