/*
 * Maps roles to stored and displayed text. Parsing compares with rawValue() for each entry of
 * allAppRoles, so a new role needs a list entry and its own text in both functions.
 */
#include "FarHandCore/Settings/AppRole.h"

namespace farhand {

std::string_view rawValue(AppRole role) { return role == AppRole::controller ? "controller" : "host"; }

std::optional<AppRole> appRoleFromRawValue(std::string_view text) {
  for (const AppRole role : allAppRoles) {
    if (rawValue(role) == text) return role;
  }
  return std::nullopt;
}

std::string_view displayName(AppRole role) {
  return role == AppRole::controller ? "Control Another Computer" : "This Computer (Host)";
}

}  // namespace farhand
