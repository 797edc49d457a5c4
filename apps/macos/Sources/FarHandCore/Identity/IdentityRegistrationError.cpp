/*
 * Maps each reason for refusing the service's registration answer to a fixed sentence for the
 * user, which what() returns as well.
 */
#include "FarHandCore/Identity/IdentityRegistrationError.h"

const char *IdentityRegistrationError::description() const noexcept {
  switch (kind_) {
    case Kind::malformedDeviceID:
      return "Tamberlowen could not give this computer a Device ID. Try again in a moment.";
    case Kind::malformedCertificate:
      return "Tamberlowen could not confirm this computer\u2019s Device ID. Try again in a moment.";
  }
  return "";
}
