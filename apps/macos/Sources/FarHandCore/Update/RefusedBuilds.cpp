/*
 * Unparsable text counts as refused although insert never stores it, so a caller cannot go on with
 * it.
 */
#include "FarHandCore/Update/RefusedBuilds.h"

namespace farhand {

bool RefusedBuilds::contains(std::string_view buildText) const {
  const auto build = BuildNumber::parse(buildText);
  return !build || keys_.contains(*build);
}

void RefusedBuilds::insert(std::string_view buildText) {
  if (const auto build = BuildNumber::parse(buildText)) keys_.insert(*build);
}

}  // namespace farhand
