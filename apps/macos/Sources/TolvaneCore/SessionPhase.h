// Where the session of this installation stands. A value with value equality: two phases are
// equal when their kinds are and, for Closed, their reasons are too.
#pragma once

#include <string>

namespace TolvaneCore {

class SessionPhase {
 public:
  enum class Kind { Idle, Connecting, AwaitingConsent, Live, Reconnecting, Closed };

  static SessionPhase idle() { return SessionPhase(Kind::Idle, {}); }
  static SessionPhase connecting() { return SessionPhase(Kind::Connecting, {}); }
  static SessionPhase awaitingConsent() { return SessionPhase(Kind::AwaitingConsent, {}); }
  static SessionPhase live() { return SessionPhase(Kind::Live, {}); }
  static SessionPhase reconnecting() { return SessionPhase(Kind::Reconnecting, {}); }
  // `reason` is the bye reason or the service's refusal code, kept exactly as given.
  static SessionPhase closed(std::string reason) { return SessionPhase(Kind::Closed, std::move(reason)); }

  Kind kind() const { return kind_; }
  // The reason of a closed phase; empty in every other phase.
  const std::string &reason() const { return reason_; }

  // One line for display: "Not connected", "Connecting…", "Waiting for you to allow…",
  // "Connected", "Reconnecting…", or "Disconnected (" + reason + ")".
  std::string summary() const;

  bool operator==(const SessionPhase &) const = default;

 private:
  SessionPhase(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_;
  std::string reason_;
};

}  // namespace TolvaneCore
