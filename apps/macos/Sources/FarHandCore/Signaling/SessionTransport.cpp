/*
 * Describes a connect refusal by asking whichever alternative it holds, transport error or connect
 * failure.
 */
#include "FarHandCore/Signaling/SessionTransport.h"

namespace farhand {

std::string errorDescription(const ConnectRefusal &refusal) {
  if (const auto *error = std::get_if<TransportError>(&refusal)) return std::string(errorDescription(*error));
  return std::get<ConnectFailure>(refusal).errorDescription();
}

}  // namespace farhand
