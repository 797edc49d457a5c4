// Why a connect attempt or a running session failed: a short wire-style code and the sentence the
// user reads. Built from whatever a signalling request failed with; never fails itself.
#pragma once

#include <cstdint>
#include <string>

#include "FarHandCore/Protocol/WireError.h"
#include "FarHandCore/Signaling/SignalingFailure.h"

namespace farhand {

class ConnectFailure {
 public:
  enum class Kind {
    rateLimited,
    other,
    authFailed,
    offline,
    busy,
    unknownDevice,
    selfConnect,
    notConnectedToServer,
    declined,
    noAnswer,
    // The host accepted (its session description arrived) but the two peers never connected.
    unreachable
  };

  static ConnectFailure rateLimited(std::int64_t retryAfterSec) {
    ConnectFailure failure(Kind::rateLimited);
    failure.retryAfterSec_ = retryAfterSec;
    return failure;
  }
  static ConnectFailure other(std::string code, std::string message) {
    ConnectFailure failure(Kind::other);
    failure.code_ = std::move(code);
    failure.message_ = std::move(message);
    return failure;
  }
  static ConnectFailure authFailed() { return ConnectFailure(Kind::authFailed); }
  static ConnectFailure offline() { return ConnectFailure(Kind::offline); }
  static ConnectFailure busy() { return ConnectFailure(Kind::busy); }
  static ConnectFailure unknownDevice() { return ConnectFailure(Kind::unknownDevice); }
  static ConnectFailure selfConnect() { return ConnectFailure(Kind::selfConnect); }
  static ConnectFailure notConnectedToServer() { return ConnectFailure(Kind::notConnectedToServer); }
  static ConnectFailure declined() { return ConnectFailure(Kind::declined); }
  static ConnectFailure noAnswer() { return ConnectFailure(Kind::noAnswer); }
  static ConnectFailure unreachable() { return ConnectFailure(Kind::unreachable); }

  // A service refusal maps by its code (an unknown code stays `other` with the refusal's own
  // description); every other failure is `other` with the code "network" and its user text.
  static ConnectFailure from(const SignalingFailure &failure);
  static ConnectFailure from(const WireError &error);

  Kind kind() const { return kind_; }
  // rateLimited only: the wait in whole seconds (at least 1).
  std::int64_t retryAfterSec() const { return retryAfterSec_; }
  // other only: the message as given.
  const std::string &message() const { return message_; }

  std::string code() const;
  // The user sentence; an `other` failure adds " (code)" while diagnostics are on.
  std::string errorDescription() const;

  bool operator==(const ConnectFailure &) const = default;

 private:
  explicit ConnectFailure(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::int64_t retryAfterSec_ = 0;
  std::string code_;
  std::string message_;
};

}  // namespace farhand
