// Where the host's injected events go: one batch per call, posted in order.
//
// Main thread. Implementations: XTestEventSink (posts on the X display) and RecordingEventSink.
#pragma once

#include <functional>
#include <vector>

#include "FarHandCore/Input/InjectedEvent.h"

namespace farhand {

class InputEventSink {
 public:
  virtual ~InputEventSink() = default;

  // Posts one batch. Failures are logged by the sink, never thrown.
  virtual void post(const std::vector<InjectedEvent> &batch) = 0;

  void post(const InjectedEvent &event) { post(std::vector<InjectedEvent>{event}); }

  // Forgets per-session posting state (keys whose auto-repeat was switched off, partial scroll
  // steps). Called by the owner after it posted the releases of a reset. Does nothing by default.
  virtual void resetPostingState() {}

  // Called by a sink that checks whether it may post (the Accessibility stand-in) each time the
  // answer changes, with the new answer; the owner sets it before the first post. Sinks that post
  // unconditionally never call it.
  std::function<void(bool granted)> onAccessibilityChange;
};

}  // namespace farhand
