// The phase of a scroll gesture, carried as its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace farhand {

enum class ScrollPhase { begin, changed, end, momentum };

std::string_view wireName(ScrollPhase phase);
// Exact match; none for any other text.
std::optional<ScrollPhase> scrollPhaseFromRawValue(std::string_view text);
// Never fails: the text is lower-cased and matched; anything else is `changed`.
ScrollPhase scrollPhaseFromWire(std::string_view text);

}  // namespace farhand
