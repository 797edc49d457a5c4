// Window and content sizes, in layout points.
#pragma once

namespace TolvaneDesign {

class TolvaneLayout {
 public:
  TolvaneLayout() = delete;

  static constexpr int windowWidth = 920;  // the main window's default size
  static constexpr int windowHeight = 600;
  static constexpr int minWindowWidth = 720;  // the main window's smallest size
  static constexpr int minWindowHeight = 520;
  static constexpr int contentMaxWidth = 720;  // the widest a screen's content column grows
};

}  // namespace TolvaneDesign
