/*
 * Maps mouse and scroll events to numeric codes by kind or phase, with a fallback for values
 * outside the enum.
 */
#include "FarHandCore/Input/InjectedEvent.h"

namespace farhand {

std::int64_t InjectedEvent::MouseEvent::cgType() const {
  switch (kind) {
    case Kind::moved:
      return 5;
    case Kind::down:
      // The last branch takes any button that is neither left nor right.
      return button == MouseButton::left ? 1 : button == MouseButton::right ? 3 : 25;
    case Kind::up:
      return button == MouseButton::left ? 2 : button == MouseButton::right ? 4 : 26;
    case Kind::dragged:
      return button == MouseButton::left ? 6 : button == MouseButton::right ? 7 : 27;
  }
  return 5;
}

std::int64_t InjectedEvent::ScrollEvent::cgScrollPhase() const {
  switch (phase) {
    case ScrollPhase::begin:
      return 1;
    case ScrollPhase::changed:
      return 2;
    case ScrollPhase::end:
      return 4;
    // Momentum is reported through cgMomentumPhase() instead, so exactly one of the two phase
    // numbers is nonzero.
    case ScrollPhase::momentum:
      return 0;
  }
  return 2;
}

}  // namespace farhand
