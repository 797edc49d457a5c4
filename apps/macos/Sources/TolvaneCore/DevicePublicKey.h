// Device public keys as the rest of the system sees them: the canonical text form, sameness of two
// keys, and the short fingerprint shown to the user. Keys are compared only in canonical form.
//
// Static operations over the core's exports; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TolvaneCore {

class DevicePublicKey {
 public:
  DevicePublicKey() = delete;

  // The canonical text (uncompressed point, 124 characters); raises TolvaneCoreError with the
  // core's text ("a ledger key must be a P-256 device key") for anything that is not a device key.
  static std::string canonical(std::string_view key);
  // Whether the text is already byte for byte canonical; false when the call fails for any reason.
  static bool isCanonical(std::string_view key);
  // True only when both are present, both canonicalise and the canonical texts are equal.
  static bool same(const std::optional<std::string> &a, const std::optional<std::string> &b);
  // "XXXX XXXX XXXX XXXX XXXX XXXX"; raises TolvaneCoreError with the core's text.
  static std::string fingerprint(std::string_view key);
  // "Fingerprint " + the given text; no core call and no check.
  static std::string fingerprintLine(std::string_view fingerprint);
};

}  // namespace TolvaneCore
