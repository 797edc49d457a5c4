// The builds refused since the process started, compared as build numbers (2.0 and 2 are one
// entry). Kept in memory only: a restart forgets them. Plain value; main thread (the checker's).
#pragma once

#include <string_view>
#include <unordered_set>

#include "FarHandCore/Update/BuildNumber.h"

namespace farhand {

class RefusedBuilds {
 public:
  // True when the text is not a valid build number, or its build was refused.
  bool contains(std::string_view buildText) const;
  // Adds the parsed build; a text that does not parse adds nothing.
  void insert(std::string_view buildText);
  void insert(const BuildNumber &build) { keys_.insert(build); }

  const std::unordered_set<BuildNumber> &keys() const { return keys_; }

  friend bool operator==(const RefusedBuilds &, const RefusedBuilds &) = default;

 private:
  std::unordered_set<BuildNumber> keys_;
};

}  // namespace farhand
