/*
 * Converts the session enums to and from their texts through one constant table per enum, so both
 * directions read the same pairs. The public functions only pick a table and pass it to from_text
 * or to_text, which scan it from the front. An enumerator added in the header needs a row here
 * too; without one its text comes out empty and its name is not recognised.
 */
#include "fh_session/vocabulary.h"

#include <array>
#include <utility>

namespace fh_session {
namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> from_text(const std::array<std::pair<Enum, std::string_view>, N> &table, std::string_view text) {
  for (const auto &[value, name] : table) {
    if (name == text) return value;
  }
  return std::nullopt;
}

// The view points at a string literal, so it stays valid for the whole run. A value with no row
// gives an empty view, not an error.
template <typename Enum, std::size_t N>
std::string_view to_text(const std::array<std::pair<Enum, std::string_view>, N> &table, Enum value) {
  for (const auto &[candidate, name] : table) {
    if (candidate == value) return name;
  }
  return {};
}

// Keep the written size equal to the number of rows. One row too many fails to compile, but one
// too few leaves a zero-initialised last pair, {Host, ""}, and an empty text would then read as
// Host.
constexpr std::array<std::pair<SessionRole, std::string_view>, 2> kRoles{{
    {SessionRole::Host, "host"},
    {SessionRole::Controller, "controller"},
}};

constexpr std::array<std::pair<IceLinkState, std::string_view>, 7> kIceStates{{
    {IceLinkState::New, "new"},
    {IceLinkState::Checking, "checking"},
    {IceLinkState::Connected, "connected"},
    {IceLinkState::Completed, "completed"},
    {IceLinkState::Disconnected, "disconnected"},
    {IceLinkState::Failed, "failed"},
    {IceLinkState::Closed, "closed"},
}};

constexpr std::array<std::pair<ConsentOutcome, std::string_view>, 4> kOutcomes{{
    {ConsentOutcome::Allowed, "allowed"},
    {ConsentOutcome::Declined, "declined"},
    {ConsentOutcome::TimedOut, "timedOut"},
    {ConsentOutcome::Cancelled, "cancelled"},
}};

constexpr std::array<std::pair<SessionPhase::Kind, std::string_view>, 6> kPhases{{
    {SessionPhase::Kind::Idle, "idle"},
    {SessionPhase::Kind::Connecting, "connecting"},
    {SessionPhase::Kind::AwaitingConsent, "awaitingConsent"},
    {SessionPhase::Kind::Live, "live"},
    {SessionPhase::Kind::Reconnecting, "reconnecting"},
    {SessionPhase::Kind::Closed, "closed"},
}};

}  // namespace

std::string_view text(SessionRole role) { return to_text(kRoles, role); }
std::optional<SessionRole> session_role_from_text(std::string_view text) { return from_text(kRoles, text); }
SessionRole opposite(SessionRole role) {
  return role == SessionRole::Host ? SessionRole::Controller : SessionRole::Host;
}

std::string_view text(IceLinkState state) { return to_text(kIceStates, state); }
std::optional<IceLinkState> ice_link_state_from_text(std::string_view text) { return from_text(kIceStates, text); }
bool is_up(IceLinkState state) { return state == IceLinkState::Connected || state == IceLinkState::Completed; }

std::string_view text(ConsentOutcome outcome) { return to_text(kOutcomes, outcome); }
std::optional<ConsentOutcome> consent_outcome_from_text(std::string_view text) { return from_text(kOutcomes, text); }
// TimedOut and Cancelled count as declines too, and so would any outcome added later.
bool counts_as_decline(ConsentOutcome outcome) { return outcome != ConsentOutcome::Allowed; }

std::string_view text(SessionPhase::Kind kind) { return to_text(kPhases, kind); }

}  // namespace fh_session
