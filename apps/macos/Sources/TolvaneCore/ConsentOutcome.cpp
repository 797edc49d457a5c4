/*
 * Maps consent outcomes to their texts and back by searching one shared table, so both directions
 * agree.
 */
#include "TolvaneCore/ConsentOutcome.h"

#include <array>
#include <utility>

namespace TolvaneCore {
namespace {

// A new enumerator needs a row here and a larger array size; without the row, its text is empty
// and cannot be read back.
constexpr std::array<std::pair<ConsentOutcome, std::string_view>, 4> kTexts{{
    {ConsentOutcome::Allowed, "allowed"},
    {ConsentOutcome::Declined, "declined"},
    {ConsentOutcome::TimedOut, "timedOut"},
    {ConsentOutcome::Cancelled, "cancelled"},
}};

}  // namespace

std::optional<ConsentOutcome> consentOutcomeFromText(std::string_view text) {
  for (const auto &[outcome, name] : kTexts) {
    if (name == text) return outcome;
  }
  return std::nullopt;
}

std::string_view rawValue(ConsentOutcome outcome) {
  for (const auto &[candidate, name] : kTexts) {
    if (candidate == outcome) return name;
  }
  return {};
}

bool countsAsDecline(ConsentOutcome outcome) { return outcome != ConsentOutcome::Allowed; }

}  // namespace TolvaneCore
