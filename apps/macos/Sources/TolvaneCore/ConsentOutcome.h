// How a consent prompt on the host ended.
#pragma once

#include <optional>
#include <string_view>

namespace TolvaneCore {

enum class ConsentOutcome { Allowed, Declined, TimedOut, Cancelled };

// "allowed", "declined", "timedOut", "cancelled"; any other text is no outcome.
std::optional<ConsentOutcome> consentOutcomeFromText(std::string_view text);
std::string_view rawValue(ConsentOutcome outcome);
// Every outcome but Allowed.
bool countsAsDecline(ConsentOutcome outcome);

}  // namespace TolvaneCore
