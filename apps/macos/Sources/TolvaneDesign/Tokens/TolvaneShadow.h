// One drop shadow of the system's black: opacity, blur radius and offset, in layout points.
#pragma once

namespace TolvaneDesign {

struct TolvaneShadow {
  double opacity = 0;
  double blurRadius = 0;
  double xOffset = 0;
  double yOffset = 0;

  friend constexpr bool operator==(const TolvaneShadow &, const TolvaneShadow &) = default;
};

}  // namespace TolvaneDesign
