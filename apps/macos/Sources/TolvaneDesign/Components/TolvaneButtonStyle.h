// The colours of a kit text button by kind and pressed flag. Only the fill reacts to pressing; the
// text colour and the border stay. A disabled button is the same look at opacity 0.45.
#pragma once

#include "TolvaneDesign/Components/TolvaneButtonKind.h"
#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

namespace TolvaneDesign {

class TolvaneButtonStyle {
 public:
  TolvaneButtonStyle() = delete;

  static constexpr double disabledOpacity = 0.45;

  static TolvaneDynamicColor text(TolvaneButtonKind kind);
  static TolvaneDynamicColor fill(TolvaneButtonKind kind, bool pressed);
  // Clear for the kinds without a border.
  static TolvaneDynamicColor border(TolvaneButtonKind kind);
};

}  // namespace TolvaneDesign
