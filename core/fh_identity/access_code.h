// Access codes in the shared core: making a new one and the normalisation the access-code
// exchange applies to the code it is given. Pure apart from the random source; any thread.
//
// A code is 12 symbols of the base-32 alphabet below. The core's normalisation is deliberately
// simpler than the wrapper's (which upper-cases all of Unicode and walks perceived characters):
// it works on single code points, upper-cases ASCII letters only and also drops carriage returns.
// On a canonical code both give the code itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fh_identity/random_source.h"

namespace fh_identity::access_code {

// The digits, then the Latin capitals without I, L, O and U; a symbol's value is its position.
inline constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kLength = 12;

// A fresh canonical code: 12 bytes from `random`, each byte's low 5 bits picking a symbol (each
// symbol uniform, 60 bits in all). Answers nothing when the random source fails.
std::optional<std::string> generate(RandomSource &random);

// Drops tab, line feed, carriage return, space and "-"; maps a-z to A-Z; reads I and L as 1 and
// O as 0; keeps every other code point unchanged. Checks neither alphabet nor length.
std::string normalize(std::string_view code);

}  // namespace fh_identity::access_code
