/*
 * Reports whether at least one of the given type names is among privateTypes; an empty list gives
 * false.
 */
#include "FarHandCore/Input/PasteboardMarker.h"

#include <algorithm>

namespace farhand {

bool PasteboardMarker::isPrivate(const std::vector<std::string> &types) {
  return std::any_of(types.begin(), types.end(), [](const std::string &type) {
    return std::find(privateTypes.begin(), privateTypes.end(), type) != privateTypes.end();
  });
}

}  // namespace farhand
