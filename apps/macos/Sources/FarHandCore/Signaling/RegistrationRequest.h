// What a registration presents: the Device ID this installation asks to keep and the certificate
// that backs it. Both absent is a plain registration.
#pragma once

#include <optional>
#include <string>

namespace farhand {

struct RegistrationRequest {
  std::optional<std::string> preferredDeviceId;
  std::optional<std::string> idCert;

  // An empty certificate counts as absent. Without a certificate the Device ID is asked for only
  // after "unknown_device"; a Device ID that does not reduce to nine digits gives the plain request.
  static RegistrationRequest make(const std::string &deviceID, const std::optional<std::string> &certificate,
                                  bool afterUnknownDevice);

  bool operator==(const RegistrationRequest &) const = default;
};

}  // namespace farhand
