// The state of the host's capture as the coordinator publishes it and the interface shows it.
// Plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "FarHandCore/Capture/CaptureFailure.h"

namespace farhand {

class CaptureState {
 public:
  enum class Kind { running, failed, idle, starting };

  static CaptureState running(int width, int height, int fps) {
    return CaptureState(Kind::running, width, height, fps);
  }
  static CaptureState failed(CaptureFailure failure) { return CaptureState(std::move(failure)); }
  static CaptureState idle() { return CaptureState(Kind::idle, 0, 0, 0); }
  static CaptureState starting() { return CaptureState(Kind::starting, 0, 0, 0); }

  Kind kind() const { return kind_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int fps() const { return fps_; }
  // The failure of a failed state.
  const std::optional<CaptureFailure> &failure() const { return failure_; }

  bool isRunning() const { return kind_ == Kind::running; }
  bool needsScreenRecordingPermission() const {
    return kind_ == Kind::failed && failure_ && failure_->kind() == CaptureFailure::Kind::screenRecordingDenied;
  }

  // "Sharing this computer's screen at 1920×1080, up to 30 fps.", the failure's sentence,
  // "Starting screen capture…", or none while idle (UTF-8).
  std::optional<std::string> message() const;

  bool operator==(const CaptureState &) const = default;

 private:
  CaptureState(Kind kind, int width, int height, int fps) : kind_(kind), width_(width), height_(height), fps_(fps) {}
  explicit CaptureState(CaptureFailure failure) : kind_(Kind::failed), failure_(std::move(failure)) {}

  Kind kind_;
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
  std::optional<CaptureFailure> failure_;
};

}  // namespace farhand
