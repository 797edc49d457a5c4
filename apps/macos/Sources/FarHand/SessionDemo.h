// The main job's demonstration: a controller's and a host's session state machine driven against
// each other through a whole session (connect, grant, access-code exchange, consent, live, renew,
// end) on a simulated clock, with a stand-in for the service. Prints every input and the actions
// each side performs; access codes and session tokens are shown as "<redacted>".
#pragma once

#include <cstdio>

namespace FarHand {

// Writes the transcript to `out`; returns 0 when both sides end closed as expected, else 1.
int runSessionDemo(std::FILE *out);

}  // namespace FarHand
