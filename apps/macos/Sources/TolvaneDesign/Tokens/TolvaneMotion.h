// The kit's animation curves, and the delay after which the session toolbar hides itself.
#pragma once

#include <QEasingCurve>

namespace TolvaneDesign {

class TolvaneMotion {
 public:
  TolvaneMotion() = delete;

  struct Curve {
    QEasingCurve::Type easing = QEasingCurve::Linear;
    int milliseconds = 0;
  };

  static constexpr Curve quick{QEasingCurve::OutCubic, 120};
  static constexpr Curve standard{QEasingCurve::InOutCubic, 200};
  static constexpr Curve gentle{QEasingCurve::InOutCubic, 320};
  static constexpr Curve toolbarReveal{QEasingCurve::OutCubic, 200};

  // Seconds from scheduling the toolbar's hiding to hiding it; the session screen decides when to
  // schedule.
  static constexpr double toolbarHideDelaySeconds = 3.5;
};

}  // namespace TolvaneDesign
