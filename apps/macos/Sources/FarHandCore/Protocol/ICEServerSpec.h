// One STUN or TURN server as the service hands it out: {urls, username?, credential?, expiresAt?}.
//
// Lists of servers come in two kinds. The lists of "hello_ok" and of a session grant keep only
// servers without credentials (decodeList with CredentialFilter::dropCredentialed): relay
// credentials reach an installation only through "renew_ok" and "ice_servers", whose lists keep
// every entry. An element that does not read fails the whole payload; it is never skipped.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

struct ICEServerSpec {
  static constexpr std::string_view typeName = "ICEServerSpec";

  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> credential;
  std::optional<std::int64_t> expiresAt;

  // True when a user name or a credential is present (an empty one counts).
  bool carriesCredentials() const { return username.has_value() || credential.has_value(); }
  // True for a relay a connection can use: a "turn:" or "turns:" URL (the scheme in any case) with
  // both a user name and a credential.
  bool isRelay() const;

  nlohmann::json toJson() const;
  static ICEServerSpec fromJson(const nlohmann::json &json) { return fromJson(json, {}); }
  static ICEServerSpec fromJson(const nlohmann::json &json, std::string path);
  bool operator==(const ICEServerSpec &) const = default;

  enum class CredentialFilter { keepAll, dropCredentialed };
  // The list under key, or nothing when the key is missing or null.
  static std::optional<std::vector<ICEServerSpec>> decodeList(const PayloadReader &read, const char *key,
                                                              CredentialFilter filter);
  static nlohmann::json encodeList(const std::vector<ICEServerSpec> &servers);
};

}  // namespace farhand
