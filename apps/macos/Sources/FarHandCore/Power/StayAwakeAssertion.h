// One kind of idle sleep that StayAwake keeps away, identified by its raw value in log lines.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "FarHandCore/Power/PowerBackend.h"

namespace farhand {

enum class StayAwakeAssertion { idleSystemSleep, displaySleep };

inline constexpr std::array<StayAwakeAssertion, 2> allStayAwakeAssertions{StayAwakeAssertion::idleSystemSleep,
                                                                          StayAwakeAssertion::displaySleep};

// "idleSystemSleep", "displaySleep".
std::string_view rawValue(StayAwakeAssertion assertion);
// Exact, case-sensitive match; none for any other text.
std::optional<StayAwakeAssertion> stayAwakeAssertionFromRawValue(std::string_view text);

// idleSystemSleep → preventUserIdleSystemSleep, displaySleep → preventUserIdleDisplaySleep.
platform::PowerAssertionType powerAssertionType(StayAwakeAssertion assertion);

}  // namespace farhand
