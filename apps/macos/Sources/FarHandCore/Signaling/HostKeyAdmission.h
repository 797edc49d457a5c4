// The controller's check of a session grant against the pinned host keys. HostKeyPins implements
// it. admit() returns the refusal ("host_key_changed") or nothing; it may throw when the secret
// store cannot be read.
#pragma once

#include <optional>

#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Protocol/WireError.h"

namespace farhand {

class HostKeyAdmission {
 public:
  virtual ~HostKeyAdmission() = default;
  virtual OptionalError<WireError> admit(const SessionGrantPayload &grant) = 0;
};

}  // namespace farhand
