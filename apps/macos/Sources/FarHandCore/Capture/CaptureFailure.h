// Why a frame producer could not start or stopped producing, with the sentence the user sees.
//
// The producers raise other, screenRecordingDenied and noDisplay; streamStopped exists for the
// vocabulary and is never produced on this platform. On X11: a display that does not open is
// noDisplay, a display without usable MIT-SHM is screenRecordingDenied, and a connection lost or a
// grab that fails while running is other("capture stopped: ..."). Plain value; any thread.
#pragma once

#include <string>

namespace farhand {

class CaptureFailure {
 public:
  enum class Kind { streamStopped, other, screenRecordingDenied, noDisplay };

  static CaptureFailure streamStopped(std::string text) { return {Kind::streamStopped, std::move(text)}; }
  static CaptureFailure other(std::string text) { return {Kind::other, std::move(text)}; }
  static CaptureFailure screenRecordingDenied() { return {Kind::screenRecordingDenied, {}}; }
  static CaptureFailure noDisplay() { return {Kind::noDisplay, {}}; }

  Kind kind() const { return kind_; }
  // The text carried by streamStopped and other; empty for the others.
  const std::string &text() const { return text_; }

  // The user-facing sentence. streamStopped reads FHLog::enabled() each time: the detailed form
  // with diagnostics on.
  std::string errorDescription() const;

  bool isPermissionProblem() const { return kind_ == Kind::screenRecordingDenied; }

  bool operator==(const CaptureFailure &) const = default;

 private:
  CaptureFailure(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace farhand
