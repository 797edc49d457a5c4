// The host's main display on X11, as the input injector maps normalised coordinates onto it.
//
// Main thread (the shared X11Connection).
#pragma once

#include "FarHandCore/Input/InputDisplayTarget.h"

namespace farhand::platform {

struct X11DisplayTarget {
  // The main display's bounds at the moment of the call: the primary RandR output of $DISPLAY,
  // else the first connected output with a CRTC, else the whole screen; an empty rectangle when no
  // display opens.
  static InputDisplayTarget mainDisplay();
};

}  // namespace farhand::platform
