/*
 * Maps a role to its text and back by exact comparison; anything but the two names gives none, so
 * callers must handle a missing role.
 */
#include "TolvaneCore/SessionRole.h"

namespace TolvaneCore {

std::optional<SessionRole> sessionRoleFromText(std::string_view text) {
  if (text == "host") return SessionRole::Host;
  if (text == "controller") return SessionRole::Controller;
  return std::nullopt;
}

std::string_view rawValue(SessionRole role) { return role == SessionRole::Host ? "host" : "controller"; }

SessionRole opposite(SessionRole role) {
  return role == SessionRole::Host ? SessionRole::Controller : SessionRole::Host;
}

}  // namespace TolvaneCore
