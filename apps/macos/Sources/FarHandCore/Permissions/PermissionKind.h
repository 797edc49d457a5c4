// The two permissions hosting and controlling need, with the sentences the interface shows.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace farhand {

enum class PermissionKind { screenRecording, accessibility };

inline constexpr std::array<PermissionKind, 2> allPermissionKinds{PermissionKind::screenRecording,
                                                                  PermissionKind::accessibility};

// "screenRecording" / "accessibility"; also the kind's id.
std::string_view rawValue(PermissionKind kind);
std::optional<PermissionKind> permissionKindFromRawValue(std::string_view text);
// "Screen capture" / "Remote input": the kind's name in logs, never on a screen.
std::string_view title(PermissionKind kind);
// The banner's title while the kind is missing, as the display lacking it is met on X11 (the only
// desktop where either can be missing: on a Wayland session the system asks when a session starts).
std::string_view missingTitle(PermissionKind kind);
// What missing it costs and what to do about it.
std::string_view consequenceWhenMissing(PermissionKind kind);
std::string_view grantedSummary(PermissionKind kind);

}  // namespace farhand
