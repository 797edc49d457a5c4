// The requirements an application folder's signature must satisfy before it is staged, copied,
// installed or restored: the publisher's requirement (the running copy's own) and then, when
// present, the notarization requirement. Plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

struct UpdateSignaturePolicy {
  std::string publisher;
  std::optional<std::string> notarization;

  // The only policy the installer uses: the publisher's requirement followed by notarization.
  static UpdateSignaturePolicy forPublisher(std::string requirement) {
    return UpdateSignaturePolicy{std::move(requirement), UpdateTrust::notarizationRequirement};
  }
};

}  // namespace farhand
