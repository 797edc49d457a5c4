// Which side of a session this installation plays. The controller is always the offerer of the
// peer connection; the host never is.
#pragma once

#include <optional>
#include <string_view>

namespace TolvaneCore {

enum class SessionRole { Host, Controller };

// "host" or "controller"; any other text (case-sensitive) is no role.
std::optional<SessionRole> sessionRoleFromText(std::string_view text);
std::string_view rawValue(SessionRole role);
SessionRole opposite(SessionRole role);

}  // namespace TolvaneCore
