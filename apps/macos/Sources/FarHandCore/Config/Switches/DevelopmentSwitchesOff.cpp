// The switch definitions of every program except the development application: nothing can be set.
// Defines exactly the symbols of DevelopmentSwitchesOn.cpp, so either one satisfies the linker.
#include "FarHandCore/Config/DevelopmentHooks.h"

const bool DevelopmentHooks::areCompiledIn = false;

bool DevelopmentHooks::isOn(DevelopmentHook) { return false; }

std::optional<std::string> DevelopmentHooks::value(DevelopmentHook) { return std::nullopt; }

std::optional<std::string> DevelopmentHooks::value(DevelopmentHook, const Environment &) { return std::nullopt; }

DevelopmentHooks::Environment DevelopmentHooks::environment(const std::vector<DevelopmentHook> &) { return {}; }
