// Where the signalling client stands. Equal when the same case with equal payloads.
#pragma once

#include <string>
#include <variant>

namespace farhand {

class SignalingState {
 public:
  enum class Kind { idle, connecting, authenticating, authenticated, waitingToRetry, stopped };

  static SignalingState idle() { return SignalingState(Kind::idle); }
  static SignalingState connecting() { return SignalingState(Kind::connecting); }
  static SignalingState authenticating() { return SignalingState(Kind::authenticating); }
  static SignalingState authenticated(std::string deviceID) {
    SignalingState state(Kind::authenticated);
    state.text_ = std::move(deviceID);
    return state;
  }
  static SignalingState waitingToRetry(double seconds) {
    SignalingState state(Kind::waitingToRetry);
    state.delay_ = seconds;
    return state;
  }
  static SignalingState stopped(std::string reason) {
    SignalingState state(Kind::stopped);
    state.text_ = std::move(reason);
    return state;
  }

  Kind kind() const { return kind_; }
  bool isAuthenticated() const { return kind_ == Kind::authenticated; }
  // The confirmed Device ID (authenticated) or the reason (stopped); empty otherwise.
  const std::string &text() const { return text_; }
  double delay() const { return delay_; }

  // "idle", "connecting", "authenticating", "authenticated 123456789", "waitingToRetry 0.52",
  // "stopped <reason>".
  std::string description() const;

  bool operator==(const SignalingState &) const = default;

 private:
  explicit SignalingState(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string text_;
  double delay_ = 0;
};

}  // namespace farhand
