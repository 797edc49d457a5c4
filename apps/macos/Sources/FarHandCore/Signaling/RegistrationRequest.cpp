/*
 * Decides whether a registration asks to keep its Device ID, with or without a certificate behind
 * it.
 */
#include "FarHandCore/Signaling/RegistrationRequest.h"

#include "FarHandCore/Identity/DeviceID.h"

namespace farhand {

RegistrationRequest RegistrationRequest::make(const std::string &deviceID,
                                              const std::optional<std::string> &certificate, bool afterUnknownDevice) {
  const bool hasCertificate = certificate && !certificate->empty();
  if (!hasCertificate && !afterUnknownDevice) return {};
  auto digits = DeviceID::canonicalize(std::string_view(deviceID));
  if (!digits) return {};
  // The certificate goes out only beside canonical digits; after an unknown device the digits may
  // go alone.
  return {std::move(*digits), hasCertificate ? certificate : std::nullopt};
}

}  // namespace farhand
