// The switch definitions of the development application: each switch with a variable name is read
// from the process environment at every call.
#include <cstdlib>

#include "FarHandCore/Config/DevelopmentHooks.h"

const bool DevelopmentHooks::areCompiledIn = true;

// Only the exact text "1" turns a switch on; an unset variable compares unequal, and so does
// "true".
bool DevelopmentHooks::isOn(DevelopmentHook hook) { return value(hook) == "1"; }

std::optional<std::string> DevelopmentHooks::value(DevelopmentHook hook) {
  const auto name = variableName(hook);
  if (!name) return std::nullopt;
  const char *text = std::getenv(std::string(*name).c_str());
  // A variable set to nothing counts as unset, as in the overload that takes a map.
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

std::optional<std::string> DevelopmentHooks::value(DevelopmentHook hook, const Environment &environment) {
  const auto name = variableName(hook);
  if (!name) return std::nullopt;
  const auto found = environment.find(std::string(*name));
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

DevelopmentHooks::Environment DevelopmentHooks::environment(const std::vector<DevelopmentHook> &hooks) {
  Environment set;
  // Hooks without a value are left out of the map. The name can be dereferenced because value()
  // gives text only for a hook that has one.
  for (const DevelopmentHook hook : hooks)
    if (auto text = value(hook)) set.emplace(std::string(*variableName(hook)), std::move(*text));
  return set;
}
