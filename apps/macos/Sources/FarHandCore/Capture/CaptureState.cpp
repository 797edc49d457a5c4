/*
 * Words the capture state for the interface, leaving the sentence of a failed state to the
 * CaptureFailure it holds.
 */
#include "FarHandCore/Capture/CaptureState.h"

namespace farhand {

std::optional<std::string> CaptureState::message() const {
  switch (kind_) {
    case Kind::running:
      return "Sharing this computer's screen at " + std::to_string(width_) + "\u00d7" + std::to_string(height_) +
             ", up to " + std::to_string(fps_) + " fps.";
    case Kind::failed:
      // failed() is the only way to this kind and always supplies a failure; the test keeps the
      // dereference valid.
      return failure_ ? std::optional(failure_->errorDescription()) : std::nullopt;
    case Kind::starting:
      return "Starting screen capture\u2026";
    case Kind::idle:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace farhand
