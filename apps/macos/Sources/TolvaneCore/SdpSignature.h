// The four authentication fields of a signed session description, stored unchanged and unchecked.
// On the signalling wire they travel as the "sdp" payload's "fp", "pubkey", "sig" and "mac".
#pragma once

#include <string>

namespace TolvaneCore {

struct SdpSignature {
  std::string fingerprints;
  std::string pubkey;
  std::string signature;
  std::string mac;

  bool operator==(const SdpSignature &) const = default;
};

}  // namespace TolvaneCore
