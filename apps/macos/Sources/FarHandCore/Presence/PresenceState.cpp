/*
 * Gives each presence its raw value, its display word and its indicator, and reads raw values back
 * by comparing with rawValue. Values outside the enumerators are treated as unknown.
 */
#include "FarHandCore/Presence/PresenceState.h"

namespace farhand {

std::string_view rawValue(PresenceState state) {
  switch (state) {
    case PresenceState::online:
      return "online";
    case PresenceState::offline:
      return "offline";
    case PresenceState::unknown:
      return "unknown";
  }
  return "unknown";
}

std::optional<PresenceState> presenceStateFromRawValue(std::string_view text) {
  for (PresenceState state : allPresenceStates) {
    if (rawValue(state) == text) return state;
  }
  return std::nullopt;
}

std::string_view label(PresenceState state) {
  switch (state) {
    case PresenceState::online:
      return "Online";
    case PresenceState::offline:
      return "Offline";
    case PresenceState::unknown:
      return "Unknown";
  }
  return "Unknown";
}

// Unknown and offline share the hollow circle, so only the label tells them apart.
std::string_view indicator(PresenceState state) { return state == PresenceState::online ? "\u25CF" : "\u25CB"; }

}  // namespace farhand
