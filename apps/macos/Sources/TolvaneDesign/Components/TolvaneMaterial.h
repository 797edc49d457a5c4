// The translucent backing of the floating controls over the remote picture. Qt widgets cannot blur
// what lies behind them, so the material is the surface colour of the appearance, let through at
// about three quarters: the picture shows faintly, the controls stay legible.
#pragma once

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {

class TolvaneMaterial {
 public:
  TolvaneMaterial() = delete;

  static constexpr TolvaneDynamicColor ultraThin = TolvaneColor::surface.withOpacity(0.78);
};

}  // namespace TolvaneDesign
