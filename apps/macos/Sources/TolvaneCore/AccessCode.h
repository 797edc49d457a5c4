// Access codes as the rest of the system meets them: making a new one (in the shared core),
// accepting typed or stored text, and the grouped form shown to people.
//
// A code is 12 symbols of CrockfordBase32::alphabet(); its canonical form (stored, sent to the
// core, compared) is those symbols upper-case with nothing between them. Access codes are
// secrets: callers keep them out of logs. Pure apart from generate(); any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace TolvaneCore {

class AccessCode {
 public:
  AccessCode() = delete;

  static constexpr std::size_t length = 12;
  static constexpr std::size_t groupSize = 4;

  // A new canonical code from the shared core's generator. Raises TolvaneCoreError when the core
  // refuses, or "the shared core produced " + its code when that code, normalised, is not 12
  // symbols; otherwise answers the code exactly as the core gave it.
  static std::string generate();
  // The same, reading the reply of `produce` in place of tolvane_access_code_generate.
  static std::string generate(char *(*produce)());

  // The normalised text when it is exactly 12 symbols, else nothing.
  static std::optional<std::string> canonicalize(std::string_view text);

  // The normalised text cut into groups of 4 characters (the last one shorter when needed) joined
  // by "-". No check of alphabet or length: an empty text gives an empty text.
  static std::string formatted(std::string_view text);
};

}  // namespace TolvaneCore
