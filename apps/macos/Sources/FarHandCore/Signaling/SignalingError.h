// The signalling client's own error. Its user text follows FHLog::enabled(), read each time.
#pragma once

#include <string>

namespace farhand {

class SignalingError {
 public:
  enum class Kind { timedOut, handshakeFailed, socketClosed, notConnected };

  static SignalingError timedOut(std::string what) { return SignalingError(Kind::timedOut, std::move(what)); }
  static SignalingError handshakeFailed(std::string detail) {
    return SignalingError(Kind::handshakeFailed, std::move(detail));
  }
  static SignalingError socketClosed(std::string detail) {
    return SignalingError(Kind::socketClosed, std::move(detail));
  }
  static SignalingError notConnected() { return SignalingError(Kind::notConnected, {}); }

  Kind kind() const { return kind_; }
  // What was awaited (timedOut) or the detail (handshakeFailed, socketClosed).
  const std::string &detail() const { return detail_; }

  std::string userText() const;
  std::string userText(bool diagnostics) const;

  bool operator==(const SignalingError &) const = default;

 private:
  SignalingError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace farhand
