/*
 * Maps the two assertions to text and to backend types by switch, and finds an assertion from text
 * by comparing with rawValue, so each spelling is written for both directions in one function.
 */
#include "FarHandCore/Power/StayAwakeAssertion.h"

namespace farhand {

std::string_view rawValue(StayAwakeAssertion assertion) {
  switch (assertion) {
    case StayAwakeAssertion::idleSystemSleep:
      return "idleSystemSleep";
    case StayAwakeAssertion::displaySleep:
      return "displaySleep";
  }
  return "idleSystemSleep";
}

std::optional<StayAwakeAssertion> stayAwakeAssertionFromRawValue(std::string_view text) {
  // An enumerator left out of allStayAwakeAssertions would have a raw value that is not recognised
  // here.
  for (StayAwakeAssertion assertion : allStayAwakeAssertions) {
    if (rawValue(assertion) == text) return assertion;
  }
  return std::nullopt;
}

platform::PowerAssertionType powerAssertionType(StayAwakeAssertion assertion) {
  switch (assertion) {
    case StayAwakeAssertion::idleSystemSleep:
      return platform::PowerAssertionType::preventUserIdleSystemSleep;
    case StayAwakeAssertion::displaySleep:
      return platform::PowerAssertionType::preventUserIdleDisplaySleep;
  }
  return platform::PowerAssertionType::preventUserIdleSystemSleep;
}

}  // namespace farhand
