// Whether a device can be reached through the service: online, offline or not known. Plain value;
// compares and hashes by case.
#pragma once

#include <QMetaType>
#include <array>
#include <optional>
#include <string_view>

namespace farhand {

enum class PresenceState { online, offline, unknown };

inline constexpr std::array<PresenceState, 3> allPresenceStates{PresenceState::online, PresenceState::offline,
                                                                PresenceState::unknown};

// "online", "offline", "unknown".
std::string_view rawValue(PresenceState state);
// Exact, case-sensitive match of a raw value; none for any other text ("Online" gives none).
std::optional<PresenceState> presenceStateFromRawValue(std::string_view text);

// "Online", "Offline", "Unknown": the word the screens show.
std::string_view label(PresenceState state);
// "●" when online, "○" otherwise (UTF-8).
std::string_view indicator(PresenceState state);

}  // namespace farhand

Q_DECLARE_METATYPE(farhand::PresenceState)
