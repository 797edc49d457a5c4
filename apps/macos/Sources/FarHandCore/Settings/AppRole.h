// The role this machine plays, as the preferences keep it under "fh.role".
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace farhand {

enum class AppRole { host, controller };

inline constexpr std::array<AppRole, 2> allAppRoles{AppRole::host, AppRole::controller};

// "host", "controller".
std::string_view rawValue(AppRole role);
// Exact, case-sensitive match; none for any other text.
std::optional<AppRole> appRoleFromRawValue(std::string_view text);
// "This Computer (Host)", "Control Another Computer".
std::string_view displayName(AppRole role);

}  // namespace farhand
