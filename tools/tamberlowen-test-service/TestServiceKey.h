// The loopback test service's own P-256 key: it signs the Device ID certificates the service hands
// out and checks the ones a registering device presents. Made fresh for each service; never stored.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace farhand::testservice {

class TestServiceKey {
 public:
  TestServiceKey();
  ~TestServiceKey();
  TestServiceKey(const TestServiceKey &) = delete;
  TestServiceKey &operator=(const TestServiceKey &) = delete;

  // Base64 of a DER ECDSA signature binding the Device ID (70 to 72 bytes, so a well-formed
  // certificate by the installation's shape rules).
  std::string certificateFor(std::string_view deviceId) const;
  // True when the certificate is this key's signature for the Device ID.
  bool isCertificateFor(std::string_view certificate, std::string_view deviceId) const;

 private:
  static std::string certifiedMessage(std::string_view deviceId);
  evp_pkey_st *key_ = nullptr;
};

}  // namespace farhand::testservice
