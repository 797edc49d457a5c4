// The capture frame rate that follows how long the screen has been still.
//
// The host's coordinator builds the screen capture source with {30, 5, 1, 2.0, 10.0}: 30 fps while
// the screen changes, 5 fps from 2 s without a changed frame, 1 fps from 10 s; tests pass shorter
// thresholds. Plain value; any thread.
#pragma once

namespace farhand {

struct AdaptiveFrameRatePolicy {
  int activeFPS = 30;
  int idleFPS = 5;
  int deepIdleFPS = 1;
  double idleAfter = 2.0;       // seconds; reached at equality
  double deepIdleAfter = 10.0;  // seconds; reached at equality

  // The coordinator's policy.
  static AdaptiveFrameRatePolicy standard() { return {}; }

  int targetFPS(double secondsSinceLastFrame) const {
    if (secondsSinceLastFrame >= deepIdleAfter) return deepIdleFPS;
    if (secondsSinceLastFrame >= idleAfter) return idleFPS;
    return activeFPS;
  }

  bool shouldReconfigure(int currentFPS, double secondsSinceLastFrame) const {
    return targetFPS(secondsSinceLastFrame) != currentFPS;
  }

  bool operator==(const AdaptiveFrameRatePolicy &) const = default;
};

}  // namespace farhand
