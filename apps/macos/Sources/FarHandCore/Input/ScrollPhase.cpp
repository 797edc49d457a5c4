/*
 * Maps scroll phases to wire names and back through one table, so both directions agree; the
 * tolerant reader lower-cases the text and then relies on the exact one.
 */
#include "FarHandCore/Input/ScrollPhase.h"

#include <array>

namespace farhand {

namespace {
constexpr std::array<std::pair<ScrollPhase, std::string_view>, 4> kNames{{
    {ScrollPhase::begin, "begin"},
    {ScrollPhase::changed, "changed"},
    {ScrollPhase::end, "end"},
    {ScrollPhase::momentum, "momentum"},
}};
}  // namespace

std::string_view wireName(ScrollPhase phase) {
  for (const auto &[candidate, name] : kNames) {
    if (candidate == phase) return name;
  }
  // Reached only by a value outside the table, such as one made by a cast.
  return "changed";
}

std::optional<ScrollPhase> scrollPhaseFromRawValue(std::string_view text) {
  for (const auto &[phase, name] : kNames) {
    if (name == text) return phase;
  }
  return std::nullopt;
}

ScrollPhase scrollPhaseFromWire(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered) {
    // ASCII letters only, whatever the locale: "Momentum" matches, while "end " with a trailing
    // space reads as changed.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scrollPhaseFromRawValue(lowered).value_or(ScrollPhase::changed);
}

}  // namespace farhand
