// The keychain access group of the running, signed application.
//
// On Linux the running code has no code signature and so no team identifier: there is never an
// access group, and every launch keeps its secrets in the login keychain. Pure; any thread.
#pragma once

#include <optional>
#include <string>

class KeychainAccessGroup {
 public:
  // The application's bundle identifier (also the service attribute of every keychain item).
  static constexpr const char *appIdentifier = "com.quend.tamberlowen";

  // The team identifier of the running code's signature: always none here.
  static std::optional<std::string> teamIdentifierOfRunningCode() { return std::nullopt; }

  // The team identifier trimmed of spaces and tabs, ".", and appIdentifier; none when the
  // identifier is absent or blank.
  static std::optional<std::string> named(const std::optional<std::string> &teamID);

  // named(teamIdentifierOfRunningCode()), made once.
  static const std::optional<std::string> &current();
};
