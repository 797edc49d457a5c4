/*
 * Turns each assertion type into fixed text with a switch; the return after it covers a value
 * outside the two enumerators.
 */
#include "FarHandCore/Power/PowerBackend.h"

namespace farhand::platform {

std::string_view rawValue(PowerAssertionType type) {
  switch (type) {
    case PowerAssertionType::preventUserIdleSystemSleep:
      return "PreventUserIdleSystemSleep";
    case PowerAssertionType::preventUserIdleDisplaySleep:
      return "PreventUserIdleDisplaySleep";
  }
  return "PreventUserIdleSystemSleep";
}

}  // namespace farhand::platform
