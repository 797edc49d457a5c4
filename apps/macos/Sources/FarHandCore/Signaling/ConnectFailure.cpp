/*
 * Maps a failed request to a kind, and a kind to its code and its sentence. A signalling failure
 * that carries a wire error is handed to the wire overload, which picks the kind by the server's
 * code; without such a code the result is `other` with "network". The codes matched there are the
 * ones code() gives back, so a string changed in one place must change in the other.
 */
#include "FarHandCore/Signaling/ConnectFailure.h"

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

namespace {

// Stands in when a "rate_limited" refusal names no wait; the user then reads "1 minute".
constexpr std::int64_t defaultRateLimitSeconds = 60;

// "59 seconds", "1 minute", "2 minutes": whole minutes rounded down from 60 s on.
std::string waitDuration(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " seconds";
  const auto minutes = seconds / 60;
  // Below 120 s the division gives 1, hence the singular: 119 gives "1 minute", 120 gives "2
  // minutes".
  return std::to_string(minutes) + " minute" + (seconds < 120 ? "" : "s");
}

}  // namespace

ConnectFailure ConnectFailure::from(const SignalingFailure &failure) {
  if (const auto *wire = failure.wireError()) return from(*wire);
  return other("network", failure.description());
}

ConnectFailure ConnectFailure::from(const WireError &error) {
  const auto code = error.serverCode();
  if (!code) return other("network", error.description());
  if (*code == "auth_failed") return authFailed();
  if (*code == "declined") return declined();
  if (*code == "timeout") return noAnswer();
  if (*code == "offline") return offline();
  if (*code == "busy") return busy();
  if (*code == "unknown_device") return unknownDevice();
  if (*code == "self_connect") return selfConnect();
  if (*code == "rate_limited") return rateLimited(error.retryAfterSec().value_or(defaultRateLimitSeconds));
  // The unknown code is kept, not folded into "network", because ConnectFailureSentences still
  // looks it up: "unavailable" and "error" get their sentences that way.
  return other(*code, error.description());
}

std::string ConnectFailure::code() const {
  switch (kind_) {
    case Kind::rateLimited:
      return "rate_limited";
    case Kind::other:
      return code_;
    case Kind::authFailed:
      return "auth_failed";
    case Kind::offline:
      return "offline";
    case Kind::busy:
      return "busy";
    case Kind::unknownDevice:
      return "unknown_device";
    case Kind::selfConnect:
      return "self_connect";
    case Kind::notConnectedToServer:
      return "no_server";
    case Kind::declined:
      return "declined";
    case Kind::noAnswer:
      return "timeout";
    case Kind::unreachable:
      return "unreachable";
  }
  // Reached only by a value outside the enum. The switch has no default label, so a compiler can
  // warn when a new kind is left out.
  return {};
}

std::string ConnectFailure::errorDescription() const {
  switch (kind_) {
    case Kind::rateLimited:
      return "Too many incorrect access codes. Wait " + waitDuration(retryAfterSec_) + " before trying again.";
    case Kind::other:
      // The code is appended to the text only, so message() stays as given.
      // ConnectFailureSentences passes this text as its fallback, so there the suffix shows only
      // for a code without a sentence of its own.
      return FHLog::enabled() ? message_ + " (" + code_ + ")" : message_;
    case Kind::authFailed:
      return "That access code was not accepted. Check it on the other computer \u2014 codes are case-insensitive but "
             "every character counts.";
    case Kind::offline:
      return "That computer is offline. It has to be awake, running Tamberlowen and connected to the internet.";
    case Kind::busy:
      return "That computer already has a remote session. Only one at a time is allowed \u2014 end the other session "
             "first.";
    case Kind::unknownDevice:
      return "No computer has that Device ID. Check it on the other computer.";
    case Kind::selfConnect:
      return "That is this computer's own Device ID.";
    case Kind::notConnectedToServer:
      return "Not connected to Tamberlowen yet. Try again in a moment.";
    case Kind::declined:
      return "The other computer declined the connection.";
    case Kind::noAnswer:
      return "The other computer did not answer in time.";
    case Kind::unreachable:
      return "The two computers could not reach each other over the network.";
  }
  return {};
}

}  // namespace farhand
