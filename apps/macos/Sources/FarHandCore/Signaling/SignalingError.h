// The signalling client's own error. Its user text follows FHLog::enabled(), read each time.
#pragma once

#include <string>

namespace farhand {

class SignalingError {
 public:
  enum class Kind { timedOut, handshakeFailed, socketClosed, notConnected, unreachable };

  static SignalingError timedOut(std::string what) { return SignalingError(Kind::timedOut, std::move(what)); }
  static SignalingError handshakeFailed(std::string detail) {
    return SignalingError(Kind::handshakeFailed, std::move(detail));
  }
  static SignalingError socketClosed(std::string detail) {
    return SignalingError(Kind::socketClosed, std::move(detail));
  }
  static SignalingError notConnected() { return SignalingError(Kind::notConnected, {}); }
  // The socket never opened: the address tried and why, e.g. "connection refused".
  static SignalingError unreachable(std::string address, std::string reason) {
    SignalingError error(Kind::unreachable, std::move(address));
    error.reason_ = std::move(reason);
    return error;
  }

  Kind kind() const { return kind_; }
  // What was awaited (timedOut), the detail (handshakeFailed, socketClosed) or the address
  // (unreachable).
  const std::string &detail() const { return detail_; }
  // Why the address could not be reached (unreachable); empty otherwise.
  const std::string &reason() const { return reason_; }

  std::string userText() const;
  std::string userText(bool diagnostics) const;

  bool operator==(const SignalingError &) const = default;

 private:
  SignalingError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::string reason_;
};

}  // namespace farhand
