// A coarse view of the session for status lines. Equal when the same case with equal payloads.
#pragma once

#include <optional>
#include <string>

#include "TolvaneCore/SessionPhase.h"

namespace farhand {

class SessionState {
 public:
  enum class Kind { connected, failed, idle, connecting, reconnecting };

  static SessionState connected(std::string sessionID) { return SessionState(Kind::connected, std::move(sessionID)); }
  static SessionState failed(std::string reason) { return SessionState(Kind::failed, std::move(reason)); }
  static SessionState idle() { return SessionState(Kind::idle, {}); }
  static SessionState connecting() { return SessionState(Kind::connecting, {}); }
  static SessionState reconnecting() { return SessionState(Kind::reconnecting, {}); }

  // Waiting for consent reads as connecting; a live phase without a session id too; a session the
  // user ended ("user_ended") reads as idle, any other closed one as failed with its reason.
  static SessionState from(const TolvaneCore::SessionPhase &phase, const std::optional<std::string> &sessionID);

  Kind kind() const { return kind_; }
  // The session id (connected) or the reason (failed); empty otherwise.
  const std::string &text() const { return text_; }

  std::string summary() const;
  bool isActive() const { return kind_ == Kind::connected || kind_ == Kind::reconnecting; }

  bool operator==(const SessionState &) const = default;

 private:
  SessionState(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace farhand
