// What a signature check vouches for: the application's version text and build, read from the
// information sealed in its signature. Plain value; any thread.
#pragma once

#include <string>

#include "FarHandCore/Update/BuildNumber.h"

namespace farhand {

struct SignedIdentity {
  std::string version;
  BuildNumber build;

  friend bool operator==(const SignedIdentity &, const SignedIdentity &) = default;
};

}  // namespace farhand
