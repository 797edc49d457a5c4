/*
 * Signs and checks certificates that tie a Device ID to one P-256 key, made when the object is
 * constructed. Both directions build their text through certifiedMessage(), so a certificate
 * passes only for the same ID and the same key object. A failure while signing throws, while a
 * failed check gives false.
 */
#include "TestServiceKey.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "TolvaneCore/Base64.h"

namespace farhand::testservice {

TestServiceKey::TestServiceKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
  if (key_ == nullptr) throw std::runtime_error("the test service could not make its key");
}

TestServiceKey::~TestServiceKey() { EVP_PKEY_free(key_); }

std::string TestServiceKey::certifiedMessage(std::string_view deviceId) {
  return "tamberlowen-test-service/device-id/v1|" + std::string(deviceId);
}

std::string TestServiceKey::certificateFor(std::string_view deviceId) const {
  const std::string message = certifiedMessage(deviceId);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  const auto *bytes = reinterpret_cast<const unsigned char *>(message.data());
  // Without a buffer this call only reports the largest size the signature can take; the call
  // below does the signing.
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, bytes, message.size()) != 1) {
    throw std::runtime_error("the test service could not sign a certificate");
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, bytes, message.size()) != 1) {
    throw std::runtime_error("the test service could not sign a certificate");
  }
  // DER ECDSA signatures vary in length, and the second call set length to the bytes written, so
  // the spare tail is cut before encoding.
  signature.resize(length);
  return TolvaneCore::Base64::encode(signature);
}

bool TestServiceKey::isCertificateFor(std::string_view certificate, std::string_view deviceId) const {
  const auto signature = TolvaneCore::Base64::decode(certificate);
  if (!signature) return false;
  const std::string message = certifiedMessage(deviceId);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // OpenSSL returns 1 only for a match; 0 and negative values, mismatch or error, both give false.
  return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key_) == 1 &&
         EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                          reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
}

}  // namespace farhand::testservice
