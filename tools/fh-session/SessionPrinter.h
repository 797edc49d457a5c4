// Prints every change of a coordinator's published properties as {"property": name, "value": …},
// and with each change of phase the session state's one-line summary as the property "state".
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace fhsession {

void printPropertyChanges(farhand::SessionCoordinator &coordinator, std::function<void(const nlohmann::json &)> print);

}  // namespace fhsession
