// The spacing scale, in layout points (Qt pixels).
#pragma once

namespace TolvaneDesign {

class TolvaneSpace {
 public:
  TolvaneSpace() = delete;

  static constexpr int xxs = 2;
  static constexpr int xs = 4;
  static constexpr int s = 8;
  static constexpr int m = 12;
  static constexpr int l = 16;
  static constexpr int xl = 24;
  static constexpr int xxl = 32;
};

}  // namespace TolvaneDesign
