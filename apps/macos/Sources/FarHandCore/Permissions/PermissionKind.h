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
std::string_view title(PermissionKind kind);
// The settings pane of the reference platform. There is no such pane here: opening it is a
// logged no-op, the text is kept for the interface.
std::string_view settingsURL(PermissionKind kind);
std::string_view consequenceWhenMissing(PermissionKind kind);
std::string_view grantedSummary(PermissionKind kind);

}  // namespace farhand
