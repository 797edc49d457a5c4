#include "FarHandCore/Settings/AppRole.h"

namespace farhand {

std::string_view rawValue(AppRole role) {
  switch (role) {
    case AppRole::host:
      return "host";
    case AppRole::controller:
      return "controller";
  }
  return "host";
}

std::optional<AppRole> appRoleFromRawValue(std::string_view text) {
  for (AppRole role : allAppRoles) {
    if (rawValue(role) == text) return role;
  }
  return std::nullopt;
}

std::string_view displayName(AppRole role) {
  switch (role) {
    case AppRole::host:
      return "This Mac (Host)";
    case AppRole::controller:
      return "Control Another Computer";
  }
  return "This Mac (Host)";
}

}  // namespace farhand
