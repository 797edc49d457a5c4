/*
 * Tests the diagnostics variable, either in the process environment or in a given map.
 */
#include "FarHandCore/Config/DevelopmentHooks.h"

#include <cstdlib>
#include <cstring>

bool DevelopmentHooks::diagnosticsRequested() {
  // A local static is initialised once, even when several threads make the first call together.
  static const bool requested = [] {
    const char *value = std::getenv(diagnosticsVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return requested;
}

bool DevelopmentHooks::diagnosticsRequested(const Environment &environment) {
  const auto found = environment.find(diagnosticsVariable);
  return found != environment.end() && found->second == "1";
}
