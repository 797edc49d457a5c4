// Corner radii, in layout points. A rounded rectangle never rounds more than half its shorter side
// (TolvaneShape clamps), so `pill` turns any control into a capsule.
#pragma once

namespace TolvaneDesign {

class TolvaneRadius {
 public:
  TolvaneRadius() = delete;

  static constexpr double small = 6;
  static constexpr double medium = 10;
  static constexpr double large = 14;
  static constexpr double pill = 999;
};

}  // namespace TolvaneDesign
