/*
 * Maps each input error to a sentence with a sample value; a value outside the enum gives an empty
 * view.
 */
#include "FarHandCore/Signaling/TransportError.h"

namespace farhand {

std::string_view errorDescription(TransportError error) {
  switch (error) {
    case TransportError::invalidDeviceID:
      return "A Device ID is nine digits, for example 482 719 351.";
    case TransportError::invalidAccessCode:
      return "An access code is twelve characters, for example R5TD-9HC2-N6JB.";
  }
  return {};
}

}  // namespace farhand
