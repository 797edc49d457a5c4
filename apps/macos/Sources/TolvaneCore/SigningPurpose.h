// The purposes other subsystems sign a service nonce for. (Session descriptions are signed
// through SdpAuth, never through these.)
#pragma once

namespace TolvaneCore {

enum class SigningPurpose {
  Hello,         // the signalling "hello" answer to the service's challenge
  Register,      // the signalling "register" answer to the challenge
  ApiChallenge,  // the service's API challenge
};

}  // namespace TolvaneCore
