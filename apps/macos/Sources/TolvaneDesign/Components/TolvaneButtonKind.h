// The four looks of the kit's text buttons.
//
// primary: light text on an accent fill (the one main action); secondary: dark text on a muted fill
// inside a thin border; quiet: accent text only; destructive: critical text inside a faint critical
// border (removing, forgetting, resetting).
#pragma once

namespace TolvaneDesign {

enum class TolvaneButtonKind { primary, secondary, quiet, destructive };

}  // namespace TolvaneDesign
